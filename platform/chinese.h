#pragma once
// The interface speaks Simplified Chinese throughout: Qt's own texts
// (standard buttons, file dialogs, the print preview) come from Qt's Chinese
// translations, and dates and numbers follow the Chinese locale.
class QCoreApplication;

namespace Chinese {
// Installs Qt's Simplified Chinese translations and the Chinese locale;
// false when the translations are not installed (the texts then stay English).
bool install(QCoreApplication &app);
} // namespace Chinese
