#pragma once
// What a screen's "Печать" has to tell the operator: the protocol writer's
// results, the notice each one leaves over the screen, and a writer for
// screens on a real workpiece that answers with a set result.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/PopupController.h"
#include "ui/View.h"
#include "ui/WelderController.h"
#include "workpiece/ProtocolWriter.h"

namespace testing_screens {

struct PrintCase {
    const char* name;
    int result;
    const wchar_t* notice;  // null: the screen stays as it was
};
inline constexpr PrintCase kPrintCases[] = {
    {"failed", kProtocolFailed, L"Ошибка\nОшибка печати протокола! (9909)"},
    {"waits", kProtocolWaits, L"Внимание!\nПринтер остановлен: протокол ждёт в очереди печати."},
    {"printed", kProtocolDone, nullptr},
};

// True while the wait notice lies over the View's screen.
inline bool waitNoticeShown(View& view) {
    return dynamic_cast<WelderController*>(view.controller()) != nullptr;
}

// A protocol writer that answers with `result` and notes whether the wait
// notice lay over the screen while it worked; registered while it lives.
class ScriptedProtocolWriter : public ProtocolWriter {
public:
    explicit ScriptedProtocolWriter(View& view) : _view(view) { setProtocolWriter(this); }
    ~ScriptedProtocolWriter() override { setProtocolWriter(nullptr); }
    ScriptedProtocolWriter(const ScriptedProtocolWriter&) = delete;
    ScriptedProtocolWriter& operator=(const ScriptedProtocolWriter&) = delete;

    int write(WorkpieceBase&, bool, const std::wstring* path) override {
        ++prints;
        toPrinter = path == nullptr;
        waitShown = waitNoticeShown(_view);
        return result;
    }

    int result = kProtocolDone;
    int prints = 0;
    bool toPrinter = false;
    bool waitShown = false;

private:
    View& _view;
};

// "Печать" of a coefficient screen for each result: the printer is asked
// once behind the wait notice, a failed or waiting print leaves its notice
// (rendered as `shot` + the case), and "OK" brings the screen back.
inline void expectPrintsReported(View& view, Controller* screen,
                                 const std::function<void(const std::wstring&)>& press,
                                 const std::function<void(const std::string&)>& snap,
                                 const std::string& shot) {
    ScriptedProtocolWriter writer(view);
    for (const PrintCase& c : kPrintCases) {
        SCOPED_TRACE(c.name);
        writer.result = c.result;
        const int before = writer.prints;
        press(L"Печать");
        EXPECT_EQ(writer.prints, before + 1);
        EXPECT_TRUE(writer.toPrinter);
        EXPECT_TRUE(writer.waitShown);
        if (c.notice) {
            auto* notice = dynamic_cast<PopupConfirmController*>(view.controller());
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->_title, c.notice);
            snap(shot + c.name);
            press(L"OK");
        }
        EXPECT_EQ(view.controller(), screen);
    }
}

}  // namespace testing_screens
