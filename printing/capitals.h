#pragma once
// Money amounts written in Chinese capital numerals, as on a receipt.
#include <QString>

// The amount in yuan as capitals ("壹仟零壹圆整"). A negative amount is
// written as "负" followed by the text of its magnitude.
QString AmountInCapitals(double amount);

// The amount as the "0.00" pattern writes it: two decimals, rounded from the
// double's exact value (1.005 is really 1.00499..., so 1.00), a value exactly
// half-way going away from zero; every integer digit kept. Without sign.
QString formatHundredths(double magnitude);
