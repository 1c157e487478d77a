#pragma once
// A print sink for tests: a destination that keeps each job's PDF in a
// folder, with the paper it is told, and refusals on request.
#include <string>
#include <vector>

#include "documents/PrintSink.h"
#include "platform/Files.h"

namespace doctest {

class FolderPrintSink : public documents::PrintSink {
public:
    struct Job {
        int id;
        std::string destination;
        std::string title;
        platform::Path file;  // empty until the document arrived
        bool cancelled = false;
    };

    FolderPrintSink(platform::Path folder, documents::PrintMedia media)
        : _folder(std::move(folder)), _media(media) {}

    std::string destinationName = "Folder";  // empty: no default destination
    bool reachable = true;                   // false: the destination tells no paper
    bool acceptJobs = true;                  // false: every job is refused

    std::string defaultDestination() override { return destinationName; }
    std::optional<documents::PrintMedia> media(const std::string&) override {
        if (!reachable) return std::nullopt;
        return _media;
    }
    int startJob(const std::string& destination, const std::string& title) override {
        if (!acceptJobs) return 0;
        jobs.push_back({static_cast<int>(jobs.size()) + 1, destination, title, {}});
        return jobs.back().id;
    }
    bool finishJob(int job, std::string_view pdf) override {
        platform::Path file = _folder / ("job-" + std::to_string(job) + ".pdf");
        if (!platform::replaceFile(file, pdf)) return false;
        jobs.at(job - 1).file = file;
        return true;
    }
    void cancelJob(int job) override { jobs.at(job - 1).cancelled = true; }
    std::string lastError() override { return "refused by the test"; }

    std::vector<Job> jobs;

private:
    platform::Path _folder;
    documents::PrintMedia _media;
};

}  // namespace doctest
