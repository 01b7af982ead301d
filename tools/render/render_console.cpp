/*
 * Turns render events into a single stderr line redrawn in place with carriage returns, or into
 * ordinary lines. Progress and completion calls update shared counters and then ask for a redraw,
 * which is limited by the time of the last one. Printing a line first blanks the bar, using the
 * remembered width. Nothing here locks: renderBatch makes its observer calls under one mutex.
 */
#include "tools/render/render_console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace morvox::render {

namespace {

constexpr int kBarWidth = 24;  // characters between the brackets
constexpr double kRedrawSeconds = 0.1;

/// "1:05" or "2:03:09".
std::string clockTime(double seconds)
{
    // Round before splitting, so 59.6 becomes 60 and prints "1:00", not "0:60".
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

bool stderrIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

double toDbfs(double value)
{
    return value > 0.0 ? 20.0 * std::log10(value) : -INFINITY;
}

// Keeps a reference to `jobs`, so that vector must outlive the console.
RenderConsole::RenderConsole(const std::vector<RenderJob>& jobs, double totalSeconds, bool fileLines,
                             std::string floatHint)
    : jobs_(jobs), totalSeconds_(totalSeconds), bar_(stderrIsTerminal()), fileLines_(fileLines),
      floatHint_(std::move(floatHint))
{ }

double RenderConsole::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RenderConsole::clear()
{
    if (shownWidth_ == 0)
        return;
    // The empty string padded to the bar's width overwrites it with spaces; the second return puts
    // the cursor back at column 0.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownWidth_), "");
    std::fflush(stderr);
    shownWidth_ = 0;
}

void RenderConsole::line(const std::string& text)
{
    clear();
    std::fprintf(stderr, "morvox-render: %s\n", text.c_str());
    std::fflush(stderr);
    lastDraw_ = {};  // redraw the bar at the next chance
}

void RenderConsole::draw()
{
    if (!bar_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds)
        return;
    lastDraw_ = now;
    // Files of unknown length are not in the total: never show more than it.
    const double total = std::max(totalSeconds_, doneSeconds_);
    // With 30 of 120 s done this is 0.25, so 6 marks and 18 spaces.
    const double fraction = total > 0.0 ? doneSeconds_ / total : 0.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double seconds = elapsed();
    // Scales elapsed time by audio left over audio done: 10 s spent on 30 of 120 s gives 10 * 90 /
    // 30, "0:30 left".
    const std::string left = doneSeconds_ > 0.0 && seconds >= 0.5
        ? clockTime(seconds * (total - doneSeconds_) / doneSeconds_) + " left"
        : "--:-- left";
    char text[160];
    const int width = std::snprintf(text, sizeof text, "[%.*s%*s] %zu/%zu files  %.1f/%.1f s of audio  %s", filled,
                                    "########################", kBarWidth - filled, "", written_ + failed_,
                                    jobs_.size(), doneSeconds_, total, left.c_str());
    // Pad over a longer previous bar.
    std::fprintf(stderr, "\r%s%*s", text, std::max(0, static_cast<int>(shownWidth_) - width), "");
    std::fflush(stderr);
    // Keeps the widest bar since the last clear(), so that clear() blanks every column used.
    shownWidth_ = std::max(shownWidth_, static_cast<std::size_t>(width));
}

void RenderConsole::progressed(double seconds)
{
    doneSeconds_ += seconds;
    draw();
}

void RenderConsole::finished(std::size_t job, const RenderResult& result)
{
    char count[48];
    // Neither counter includes this file yet, hence the + 1; the number follows completion order,
    // not the job index.
    std::snprintf(count, sizeof count, "[%zu/%zu] ", written_ + failed_ + 1, jobs_.size());
    if (result.ok) {
        ++written_;
        if (fileLines_ && !bar_) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds());
            line(std::string(count) + "wrote " + jobs_[job].output + " (" + seconds + " s of audio)");
        }
    } else if (!result.interrupted) {
        // Interrupted files count as neither written nor failed, so the sum can stay below the
        // number of jobs.
        ++failed_;
        if (fileLines_)
            line(std::string(count) + "FAILED: " + result.error);
    }
    // renderFile returns a fresh result on failure, so a clip count arrives only with a written
    // file.
    if (result.clipped > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "by up to %.2f dB", toDbfs(result.clippedPeak));
        line("warning: " + jobs_[job].output + ": " + std::to_string(result.clipped) +
             " samples beyond full scale were clipped, " + text + "; a float format keeps them (" + floatHint_ + ")");
    }
    // Skips the redraw interval so the new file count shows at once.
    lastDraw_ = {};
    draw();
}

}  // namespace morvox::render
