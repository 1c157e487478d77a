/*
 * Lets a View test play the machine's side: the test writes public fields such as welder, linkLost
 * or apiName, the View reads them through the MachineBase overrides, and the test then looks at
 * what the View called. Keys and brake requests are kept in call order, while applySettings,
 * updateBooster and shutdown are counted. The other setters do nothing and the other getters
 * return fixed neutral values. One getter changes state: checkLinkLost clears linkLost as it reads
 * it.
 */
#pragma once
// A machine object whose welding and link states the test sets, recording
// the calls the View makes. Screens are tested against the real machine;
// this stands in where the View's own reactions to the machine are shown.
#include <vector>

#include "machine/MachineBase.h"

namespace testing_ui {

class FakeMachine : public MachineBase {
public:
    bool welder = false;
    bool linkLost = false;  // reported once by checkLinkLost, then cleared
    std::wstring apiName = L"Demo 0.0";
    std::vector<int> keys;
    std::vector<bool> brakes;
    int applied = 0, boosted = 0, shutdowns = 0;
    int weldingProgress = -1;
    double rpm = 0;
    double unitFactor = 0;  // getUnits: none without a workpiece
    std::wstring unitName;

    bool start(int) override { return true; }
    // The first call counts 1 and answers false, the second counts 2 and answers true, as does
    // each later one, so a caller that repeats shutdown until it succeeds needs two calls.
    bool shutdown() override { return ++shutdowns >= 2; }
    bool cancel() override { return true; }
    void setSpeed(double, bool) override {}
    void startTraining() override {}
    void clearRevRecord() override {}
    bool checkBrakeTimeout() override { return false; }
    void saveSpeedCalibration(bool) override {}
    void setLogging(bool) override {}
    int getPhase() override { return 0; }
    double getAngle() override { return 0; }
    double getRpm() override { return rpm; }
    int getAdcFullScale() override { return 0; }
    // Returns a null buffer and leaves both count arguments unwritten, so a caller has to test the
    // pointer before reading the counts.
    std::unique_ptr<int[]> copyRevRecord(unsigned*, unsigned*) override { return nullptr; }
    int fillRevPoints(std::vector<std::vector<float>>&, unsigned) override { return 0; }
    std::wstring getApiName() override { return apiName; }
    int getResult() override { return 0; }
    std::wstring getErrorText(int* code) override {
        if (code) *code = 0;
        return L"";
    }
    double getUnits(std::wstring* name) override {
        if (name) *name = unitName;
        return unitFactor;
    }
    void setPiece(WorkpieceBase*) override {}
    WorkpieceBase* getPiece() override { return nullptr; }
    int getDriveType() override { return 0; }
    void setTurnTarget(double, double, int) override {}
    double setTurnSpeed(double, int) override { return 0; }
    void applySettings() override { ++applied; }
    void updateBooster() override { ++boosted; }
    int getGainFactor(int) override { return 1; }
    void onKey(unsigned char key) override { keys.push_back(key); }
    void setBrake(bool on) override { brakes.push_back(on); }
    void setFreza(bool, int) override {}
    bool isPacketLost() override { return false; }
    bool isWelderActive() override { return welder; }
    bool isFrezerActive() override { return false; }
    // Because reading clears the flag, a linkLost that is still set proves that nobody has asked
    // since the test set it.
    bool checkLinkLost() override {
        const bool was = linkLost;
        linkLost = false;
        return was;
    }
    int getWeldingProgress() override { return weldingProgress; }
    bool setUpdateMode() override { return false; }
    void setGainLevel(int) override {}
    bool saveDumps(const std::wstring&) override { return false; }
    void resume() override {}
};

}  // namespace testing_ui
