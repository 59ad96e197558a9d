#pragma once
// Measures taken in a new process of the benchmark program, so that a
// "first" figure is what a user meets after starting the program on a stored
// book: nothing of the book is in memory, no statement is prepared, no
// allocator pool is warm. The parent copies the book, starts this program
// again with the measure's name and the book's folder, and reads back the
// figures the child printed.
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace benchmark {
class State;
}

namespace bench_fresh {

// Figures by name (milliseconds end in "_ms", sizes in "_MiB").
using Figures = QVariantMap;
using Measure = std::function<Figures(const QString& folder)>;

// Makes a measure known to child processes; call at static initialisation.
bool registerMeasure(const char* name, Measure measure);

// Runs the measure in a new process on the book folder and answers its
// figures; empty with failure set when the child did not report.
Figures runInFreshProcess(const char* name, const QString& folder, QString* failure);

// How the figures of the runs become one counter each.
enum class Summary { Mean, Median };

// The middle value of v (the mean of the two middle ones for an even
// count); 0 for none.
double median(std::vector<double> v);

// Runs the measure once an iteration, each in a new process on the folder
// book() answers then, and reports its figures: the iteration's time is the
// child's "first_ms", the other figures are counters over the runs, their
// means or their medians (a figure that one loaded run throws far off).
void runFresh(benchmark::State& state, const char* name, const std::function<QString()>& book, Summary summary = Summary::Mean);

// In main, after the application object exists: when this process was
// started for a measure, runs it, prints its figures and answers the exit
// code; -1 when the arguments ask for no measure.
int runChildIfAsked(int argc, char** argv);

// The first call of op and the mean of the steadyCalls calls after it, as
// "first_ms" and "steady_ms"; op answers a failure text, empty when the call
// did what it should, and the first failure ends the calls ("failure").
Figures firstAndSteady(int steadyCalls, const std::function<QString(int)>& op);

} // namespace bench_fresh
