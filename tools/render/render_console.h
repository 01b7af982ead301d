// What morvox-render tells the user on stderr while it works: on a terminal
// one progress bar for the whole run (files done, seconds of audio, time
// left) with warnings and failures printed above it; elsewhere (a log, a
// pipe) plain lines only, one per file written or failed when asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tools/render/render_job.h"

namespace morvox::render {

/// Whether stderr is a terminal.
bool stderrIsTerminal();

class RenderConsole final : public BatchObserver {
public:
    /// `jobs` is the run's list (for output names); `totalSeconds` the audio
    /// the run is expected to render. With `fileLines`, a line per finished
    /// file when there is no bar, and a line per failed file in any case.
    /// `floatHint` ends the clipping warning: how to get a float format.
    RenderConsole(const std::vector<RenderJob>& jobs, double totalSeconds, bool fileLines, std::string floatHint);

    /// Prints one line, prefixed with the tool's name, above the bar.
    void line(const std::string& text);
    /// Removes the bar; lines may follow.
    void clear();

    void progressed(double seconds) override;
    void finished(std::size_t job, const RenderResult& result) override;

    /// Files written and failed, and wall seconds since construction.
    std::size_t written() const { return written_; }
    std::size_t failed() const { return failed_; }
    double elapsed() const;

private:
    void draw();

    const std::vector<RenderJob>& jobs_;
    const double totalSeconds_;
    const bool bar_;
    const bool fileLines_;
    const std::string floatHint_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_{};
    double doneSeconds_ = 0.0;
    std::size_t written_ = 0;
    std::size_t failed_ = 0;
    std::size_t shownWidth_ = 0;  // characters of the bar on screen
};

/// A level relative to full scale in dB (-inf for 0).
double toDbfs(double value);

}  // namespace morvox::render
