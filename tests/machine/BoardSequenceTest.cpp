// One whole board sequence in virtual time: connect, check, accelerate,
// measure an unbalance, brake.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "machine/KApi.h"
#include "tools/SimBoard.h"

using platform::VirtualClock;

TEST(BoardSequence, ConnectMeasureBrake) {
    VirtualClock clock;
    KApi::resetSharedState();
    SimBoard* sim = nullptr;
    // The port is handed over to KApi, so sim is a borrowed pointer for steering and reading the
    // simulator and must not be used after api has released the port.
    auto api = KApi::create(clock, [&] {
        auto port = std::make_unique<SimBoard>(clock);
        sim = port.get();
        return port;
    });
    ASSERT_TRUE(api);
    const auto start = clock.nowMs();
    EXPECT_FALSE(api->checkReadyFault(0));
    api->setInverter(0, kInverterTable[0].typeCode);
    api->setBrake(false);
    api->setAccTime(2000, 2000, 0);
    const int gains[4] = {1, 1, 0, 0};
    api->setBooster(gains);
    sim->placeMassAtReading(0, 20.0, 100.0, 60.0);

    int channels[3] = {0, 1, 2};
    ReadParams params;
    params.nCh = 3;
    params.channels = channels;
    ASSERT_TRUE(api->startReading(&params));
    ASSERT_TRUE(api->setSpeed(1000));  // 10 Hz

    // Accelerate until the board says the speed is reached.
    bool reached = false;
    // The limit of 100 blocks ends a run-up that stays below speed; the ASSERT after the loop then
    // reports it.
    for (int b = 0; b < 100 && !reached; ++b) {
        // A false return is retried as long as the block is just incomplete; another cause fails
        // the test instead of looping on.
        while (!api->waitBlock())
            ASSERT_TRUE(api->isBlockIncomplete());
        while (api->nextSample()) {
        }
        ASSERT_FALSE(api->checkRunFault());
        reached = api->isSpeedReached();
    }
    ASSERT_TRUE(reached);

    // Measure: the synchronous part of channel 1 over whole revolutions,
    // referred to the mark.
    double re = 0, im = 0;
    // sinceMark is -1 until the first mark, so the partial turn before it is dropped. It is 0 on
    // the mark sample and counts up from there.
    int n = 0, sinceMark = -1, revolutions = 0;
    std::vector<int> revolution;
    while (revolutions < 20) {
        while (!api->waitBlock())
            ASSERT_TRUE(api->isBlockIncomplete());
        while (api->nextSample()) {
            // A mark on the sample right after a mark starts no new turn: sinceMark is still 0
            // there, so the sample takes the else branch and joins the current revolution.
            if (api->isMark() && sinceMark != 0) {
                if (sinceMark > 0 && !revolution.empty()) {
                    const double period = double(revolution.size());
                    for (std::size_t i = 0; i < revolution.size(); ++i) {
                        // Index 0 is the mark sample, so theta starts at 0 on the mark and the
                        // phase found later is an angle from it.
                        const double theta = 2 * std::numbers::pi * double(i) / period;
                        re += revolution[i] * std::cos(theta);
                        im += revolution[i] * std::sin(theta);
                    }
                    n += int(revolution.size());
                    ++revolutions;
                }
                revolution.clear();
                sinceMark = 0;
            } else if (sinceMark >= 0) {
                ++sinceMark;
            }
            if (sinceMark >= 0) revolution.push_back(api->getSample(0));
        }
    }
    EXPECT_FALSE(api->isPacketLost());
    const double omega = 2 * std::numbers::pi * 10;
    // A cosine of amplitude A gives hypot(re, im) = A * n / 2, hence the factor 2 / n. With omega
    // about 62.83 the expected amplitude is 2 * 3948, about 7896.
    EXPECT_NEAR(2 * std::hypot(re, im) / n, 10 * 1e-4 * 20 * 100 * omega * omega, 10.0);
    EXPECT_NEAR(std::atan2(im, re) * 180 / std::numbers::pi, 60.0, 1.0);
    EXPECT_NEAR(api->getSpeed(), 600.0, 1.0);

    // Brake: set-point 0, the rotor runs down within the deceleration time.
    ASSERT_TRUE(api->setSpeed(0));
    for (int b = 0; b < 30; ++b) {
        while (!api->waitBlock())
            ASSERT_TRUE(api->isBlockIncomplete());
        while (api->nextSample()) {
        }
    }
    EXPECT_EQ(sim->rpm(), 0.0);
    api->setBrake(true);
    EXPECT_TRUE(api->getBrake());
    api->stopReading();
    EXPECT_FALSE(sim->streaming());
    // Several seconds of board time, no real sleeping.
    EXPECT_GT(clock.nowMs() - start, 3000);
}
