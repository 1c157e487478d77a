// The console of the simulated machine: what a person types and reads back,
// and the rotor the board simulator turns afterwards.
#include <gtest/gtest.h>

#include <string>

#include "machine/BoardProtocol.h"
#include "tools/simulator/SimConsole.h"
#include "tools/simulator/SimRotor.h"

namespace {

class SimConsoleTest : public ::testing::Test {
protected:
    bool says(const std::string& line, const std::string& part) {
        _last = _console.execute(line);
        return _last.find(part) != std::string::npos;
    }
    platform::VirtualClock _clock;
    SimRotor _rotor{_clock};
    SimConsole _console{_rotor};
    std::string _last;
};

TEST_F(SimConsoleTest, CommandsAndWhatTheRotorCarriesAfterThem) {
    struct Case {
        const char* line;
        const char* answer;  // a part of the answer
    };
    const Case cases[] = {
        {"place 1 10 100 90", "Установлен груз #1"},
        {"place 1 10 100 90", "пл.1 2000.0 г·мм ∠90.0°"},  // two masses add up
        {"place 4 2,5 80 370", "#3  плоскость 4: 2.50 г на 80.0 мм, угол 10.0°"},
        {"list", "грузов 3"},
        {"remove 2", "Снят груз #2"},
        {"remove 9", "Нет груза #9"},
        {"place 5 1 100 0", "Плоскость: от 1 до 4"},
        {"place 1 -1 100 0", "больше нуля"},
        {"place 1 abc 100 0", "Формат: place"},
        {"noise on", "шум вкл"},
        {"link off", "связь оборвана"},
        {"link on", "связь есть"},
        {"estop on", "АВАРИЙНАЯ ОСТАНОВКА"},
        {"marks off", "нет отметчика"},
        {"fly", "Непонятная команда"},
        {"help", "place П Г Р У"},
        {"clear", "грузов 0"},
        {"random 3 20", "грузов 3"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(says(c.line, c.answer)) << c.line << "\n" << _last;
}

// The masses and the faults are the rotor's: a board the machine opens
// after the link came back carries them all.
TEST_F(SimConsoleTest, ALostLinkKeepsTheRotor) {
    ASSERT_NE(_rotor.openPort(), nullptr);
    const std::shared_ptr<SimBoard> first = _rotor.board();
    _console.execute("place 2 5 100 45");
    _console.execute("estop on");
    _console.execute("link off");
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(_rotor.openPort(), nullptr);
    _console.execute("link on");
    ASSERT_NE(_rotor.openPort(), nullptr);
    const std::shared_ptr<SimBoard> second = _rotor.board();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(second->registerValue(board::kRegStatus) & board::status::kDriveStateMask,
              2u);  // the emergency stop still pressed
    ASSERT_EQ(_rotor.masses().size(), 1u);
    EXPECT_EQ(_rotor.masses()[0].plane, 2);
}

}  // namespace
