#pragma once
// The print sink of the system: the CUPS default destination (the
// scheduler that CUPS_SERVER or the client configuration names).
//
// Every exchange with the scheduler runs on a connection of the sink's own
// with a bounded wait: the sink is used on the window thread, and a print
// server that accepts the connection but never answers must cost the
// operator a few seconds, not the minute the library waits by default.
#include <cups/cups.h>

#include <memory>

#include "documents/PrintSink.h"

namespace documents {

class CupsPrintSink : public PrintSink {
public:
    // How long the sink waits for the scheduler at each step (connecting,
    // each answer, each block of the document).
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit CupsPrintSink(int timeoutMs = kDefaultTimeoutMs);
    ~CupsPrintSink() override;
    CupsPrintSink(const CupsPrintSink&) = delete;
    CupsPrintSink& operator=(const CupsPrintSink&) = delete;

    std::string defaultDestination() override;
    std::optional<PrintMedia> media(const std::string& destination) override;
    int startJob(const std::string& destination, const std::string& title) override;
    bool finishJob(int job, std::string_view pdf) override;
    void cancelJob(int job) override;
    bool jobWaits() override { return _jobWaits; }
    std::string lastError() override { return _lastError; }

private:
    // The connection to the scheduler, made on first use; null (with the
    // cause noted) when the scheduler cannot be reached.
    http_t* connection();
    // Looks the destination up and asks for its details, unless it is the
    // one already open.
    bool open(const std::string& destination);
    void release();
    void disconnect();
    // Notes the library's last error; a wait that ran out is told as such.
    void noteError(const char* step);

    int _timeoutMs;
    http_t* _http = nullptr;
    std::string _name;
    std::string _title;
    cups_dest_t* _dest = nullptr;
    cups_dinfo_t* _info = nullptr;
    bool _jobWaits = false;
    std::string _lastError;
};

// The sink the printer document uses unless it is given another.
std::shared_ptr<PrintSink> systemPrintSink();

}  // namespace documents
