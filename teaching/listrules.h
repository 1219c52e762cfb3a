#pragma once
// The record rules of the teaching side's lists (教师, 教室, 停课日), hung on
// the data module's datasets: a name or day already on its list is refused
// before anything is written, and a teacher or room that a class subject or
// a lesson names is neither deleted nor renamed (the uses are told).
class TDM;

namespace Teaching {
void keepLists(TDM &dm);
}
