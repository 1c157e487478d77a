#pragma once
// The port a test hands to KApi for a simulator it keeps: the simulator is
// shared, so that neither the board implementation dropping its port (a
// reset, a reconnection) nor the test reaching the simulator afterwards
// ever meets a freed one.
#include <memory>
#include <utility>

#include "platform/ReportPort.h"
#include "tools/SimBoard.h"

class SharedSimPort : public platform::ReportPort {
public:
    explicit SharedSimPort(std::shared_ptr<SimBoard> board) : _board(std::move(board)) {}

    bool isOpen() const override { return _board->isOpen(); }
    int writeReport(const Report& report, int timeoutMs) override {
        return _board->writeReport(report, timeoutMs);
    }
    int readReport(Report& report, int timeoutMs) override {
        return _board->readReport(report, timeoutMs);
    }
    void discardReports() override { _board->discardReports(); }
    int startStream(int packetsPerBlock, int blocks) override {
        return _board->startStream(packetsPerBlock, blocks);
    }
    int readBlock(std::uint8_t* block, int timeoutMs) override {
        return _board->readBlock(block, timeoutMs);
    }
    void stopStream() override { _board->stopStream(); }

private:
    std::shared_ptr<SimBoard> _board;
};
