/*
 * Turns typed command lines into calls on the simulated rotor and answers with Russian text. A
 * line is split into words, the first word picks the command, and the arguments are checked before
 * the rotor is touched, so a rejected command leaves it as it was. Successful commands other than
 * help end in describe(), which reads the rotor afresh, so the answer shows what the rotor holds
 * and not what was typed.
 */
#include "tools/simulator/SimConsole.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// Splits at whitespace, so runs of blanks count as one separator and a blank line gives an empty
// list.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A number in the ASCII form "12.5" (a decimal comma is taken too, as the
// screens show one).
bool number(std::string text, double& value) {
    // from_chars knows only the dot and ignores the locale, so "12,5" is rewritten to "12.5"
    // first; text is a by-value copy, so the caller's word stays as typed.
    for (char& c : text)
        if (c == ',') c = '.';
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The whole word has to be used up: "12x" stops at the x and fails, though value may already
    // hold 12, so callers must use it only after true. from_chars also accepts "inf" and "nan",
    // which isfinite turns away.
    return error == std::errc() && at == end && std::isfinite(value);
}

// The pattern must take exactly one double. Output beyond 63 bytes is cut off, so patterns stay
// short.
std::string format(const char* pattern, double a) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a);
    return buffer;
}

// "on"/"off" and their Russian forms.
int onOff(const std::string& word) {
    // The result has three values, 1, 0 and -1 for neither, so a caller must test for -1 before
    // using it as a yes or no. The match is case-sensitive.
    if (word == "on" || word == "вкл") return 1;
    if (word == "off" || word == "выкл") return 0;
    return -1;
}

const char* const kUnknown = "Непонятная команда. Введите help.\n";

}  // namespace

std::string SimConsole::help() {
    return "Команды (угол - показание шкалы на экране, когда груз ставится в верхней точке):\n"
           "  place П Г Р У     установить груз: плоскость 1-4, граммы, радиус мм, угол °\n"
           "  remove N          снять груз номер N\n"
           "  list              что установлено на роторе\n"
           "  clear             снять все грузы\n"
           "  random [П] [Г]    начальный дисбаланс: по грузу до Г г (30) на плоскостях 1..П (2)\n"
           "  noise on|off      реальный шум датчиков\n"
           "  link off|on       обрыв USB-соединения и его восстановление\n"
           "  estop on|off      аварийная остановка нажата / отпущена\n"
           "  marks off|on      отметчик оборотов пропал / снова есть\n"
           "  help              эта справка\n";
}

std::string SimConsole::describe() {
    std::string out;
    // The list is a copy, and the getters below lock one by one, so the text can mix moments when
    // the rotor changes meanwhile.
    const std::vector<SimRotor::PlacedMass> masses = _rotor.masses();
    out += "Ротор: грузов " + std::to_string(masses.size()) + ", " +
           format("%.0f мин⁻¹", std::abs(_rotor.rpm())) + ", шкала " +
           format("%.1f°", _rotor.readingDeg()) + "; шум " + (_rotor.noise() ? "вкл" : "выкл") +
           "; связь " + (_rotor.linkDown() ? "оборвана" : "есть") +
           (_rotor.emergencyStop() ? "; АВАРИЙНАЯ ОСТАНОВКА" : "") +
           (_rotor.marksMissing() ? "; нет отметчика" : "") + "\n";
    for (const SimRotor::PlacedMass& m : masses)
        out += "  #" + std::to_string(m.id) + "  плоскость " + std::to_string(m.plane) + ": " +
               format("%.2f г", m.grams) + format(" на %.1f мм", m.radiusMm) +
               format(", угол %.1f°", m.readingDeg) + "\n";
    const std::vector<SimRotor::PlaneUnbalance> planes = _rotor.unbalance();
    std::string sums;
    for (std::size_t p = 0; p < planes.size(); ++p) {
        // Masses that cancel leave a rounding residue: 1000 g·mm at 0° and at 180° sum to about
        // 1e-13, not 0. The limit keeps such a plane out of the list.
        if (planes[p].gramMm < 1e-9) continue;
        sums += std::string(sums.empty() ? "" : ";") + " пл." + std::to_string(p + 1) + " " +
                format("%.1f г·мм", planes[p].gramMm) + format(" ∠%.1f°", planes[p].readingDeg);
    }
    if (!sums.empty()) out += "  Дисбаланс:" + sums + "\n";
    return out;
}

std::string SimConsole::execute(std::string_view line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) return describe();
    const std::string& command = w[0];
    if (command == "help" || command == "?") return help();

    if (command == "place") {
        double v[4];
        if (w.size() != 5 || !number(w[1], v[0]) || !number(w[2], v[1]) || !number(w[3], v[2]) ||
            !number(w[4], v[3]))
            return "Формат: place плоскость граммы радиус угол\n";
        const int plane = int(v[0]);
        // The comparison with v[0] refuses fractions: 2.5 becomes plane 2, which differs from 2.5.
        // The angle needs no range check, because the rotor wraps it into one turn.
        if (plane < 1 || plane > 4 || v[0] != plane) return "Плоскость: от 1 до 4\n";
        if (v[1] <= 0 || v[2] <= 0) return "Масса и радиус должны быть больше нуля\n";
        const int id = _rotor.place(plane, v[1], v[2], v[3]);
        return "Установлен груз #" + std::to_string(id) + "\n" + describe();
    }
    if (command == "remove") {
        double id = 0;
        if (w.size() != 2 || !number(w[1], id)) return "Формат: remove номер\n";
        if (!_rotor.remove(int(id))) return "Нет груза #" + w[1] + "\n" + describe();
        return "Снят груз #" + w[1] + "\n" + describe();
    }
    if (command == "list" && w.size() == 1) return describe();
    if (command == "clear" && w.size() == 1) {
        _rotor.clear();
        return describe();
    }
    if (command == "random") {
        double planes = 2, grams = 30;
        if (w.size() > 3 || (w.size() > 1 && !number(w[1], planes)) ||
            (w.size() > 2 && !number(w[2], grams)) || planes < 1 || planes > 4 || grams < 1)
            return "Формат: random [плоскостей 1-4] [граммов не больше]\n";
        // The lower bound gives way to a small upper one, since the distribution needs min <= max:
        // "random 1 3" draws from 3 to 3 g. The seed starts at 1 and grows with each use, so
        // repeated commands differ while a new session repeats the same series.
        _rotor.randomUnbalance(int(planes), std::min(5.0, grams), grams, 100.0, _seed++);
        return describe();
    }
    // The commands left all take exactly one on/off word. Anything else, such as "list" with an
    // extra word, ends here as unknown.
    const int state = w.size() == 2 ? onOff(w[1]) : -1;
    if (state < 0) return kUnknown;
    // The word tells the state of the thing named, not of the fault: "estop on" sets its flag,
    // while "link on" and "marks on" clear theirs, hence the test against 0 for those two.
    if (command == "noise")
        _rotor.setNoise(state == 1);
    else if (command == "link")
        _rotor.setLinkDown(state == 0);
    else if (command == "estop")
        _rotor.setEmergencyStop(state == 1);
    else if (command == "marks")
        _rotor.setMarksMissing(state == 0);
    else
        return kUnknown;
    return describe();
}
