#pragma once
// The print sink of the system: the CUPS default destination (the
// scheduler that CUPS_SERVER or the client configuration names).
#include <cups/cups.h>

#include <memory>

#include "documents/PrintSink.h"

namespace documents {

class CupsPrintSink : public PrintSink {
public:
    CupsPrintSink() = default;
    ~CupsPrintSink() override;
    CupsPrintSink(const CupsPrintSink&) = delete;
    CupsPrintSink& operator=(const CupsPrintSink&) = delete;

    std::string defaultDestination() override;
    std::optional<PrintMedia> media(const std::string& destination) override;
    int startJob(const std::string& destination, const std::string& title) override;
    bool finishJob(int job, std::string_view pdf) override;
    void cancelJob(int job) override;
    std::string lastError() override { return _lastError; }

private:
    // Looks the destination up and asks for its details, unless it is the
    // one already open. The connection is the library's own to the
    // scheduler (CUPS_HTTP_DEFAULT), which reaches local and shared queues.
    bool open(const std::string& destination);
    void release();
    void noteError();

    std::string _name;
    std::string _title;
    cups_dest_t* _dest = nullptr;
    cups_dinfo_t* _info = nullptr;
    std::string _lastError;
};

// The sink the printer document uses unless it is given another.
std::shared_ptr<PrintSink> systemPrintSink();

}  // namespace documents
