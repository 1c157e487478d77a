#pragma once
// Where the printer document sends its pages: the system's default print
// destination, its paper, and one job of one PDF document at a time.
#include <optional>
#include <string>
#include <string_view>

namespace documents {

// The default paper of a destination. Sizes in points.
struct PrintMedia {
    double width = 0.0;
    double length = 0.0;
    // The unprintable margins: the printable area starts at (left, top).
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    // Dots per inch; 0 when the destination does not tell.
    int resolution = 0;
};

class PrintSink {
public:
    virtual ~PrintSink() = default;
    // The name of the default destination; empty when there is none.
    virtual std::string defaultDestination() = 0;
    // The destination's default paper; nothing when the destination cannot
    // be reached.
    virtual std::optional<PrintMedia> media(const std::string& destination) = 0;
    // Opens a job on the destination; its id, or 0 when it was refused.
    virtual int startJob(const std::string& destination, const std::string& title) = 0;
    // Sends the job's one document and closes the job; false when the
    // document was not accepted.
    virtual bool finishJob(int job, std::string_view pdf) = 0;
    // Gives up a job that was started but will not be finished.
    virtual void cancelJob(int job) = 0;
    // True when the last finished job was accepted but the destination is
    // stopped (paused): the job waits in its queue until someone resumes it.
    virtual bool jobWaits() { return false; }
    // What went wrong last, for the log.
    virtual std::string lastError() = 0;
};

}  // namespace documents
