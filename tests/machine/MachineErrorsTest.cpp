/*
 * Checks how a fault code becomes the message text shown to an operator. Inverter faults are
 * looked up by inverter type and code, machine faults by code alone, and external input faults in
 * the settings. A formatter then puts a prefix chosen by the code before the text and the code in
 * brackets after it.
 */
#include <gtest/gtest.h>

#include "machine/MachineErrors.h"
#include "settings/Schema.h"
#include "settings/Settings.h"

using namespace machine_error;

TEST(MachineErrors, InverterTextsByTypeAndCode) {
    struct Case {
        int type;
        int code;
        const wchar_t* text;
    };
    // Types 0 to 2 each have their own fallback for an unlisted code; a type outside that range,
    // negative included, gets the general one.
    const Case cases[] = {
        {0, 9, L"Перегрузка по току"},
        {0, 106, L"Обрыв задания на аналоговом входе"},
        {0, 2, L"Неизвестная ошибка инвертора Schneider"},
        {1, 8, L"Обрыв входной фазы"},
        {1, 17, L"Экстренный останов"},
        {1, 87, L"Сбой внутренней схемы инвертора"},
        {1, 6, L"Неизвестная ошибка инвертора Toshiba"},
        {2, 42, L"Сбой в коммуникационной петле (ACL)"},
        {2, 33, L"Неизвестная ошибка инвертора Delta"},
        {3, 5, L"Неизвестная ошибка инвертора"},
        {-1, 1, L"Неизвестная ошибка инвертора"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.code);
        EXPECT_STREQ(getInverterErrorText(c.type, c.code), c.text);
    }
}

TEST(MachineErrors, EveryToshibaCodeWithATextHasOne) {
    const int codes[] = {1,  2,  3,  4,  5,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 26, 27, 28, 29, 30, 32, 34, 40, 41, 45, 46, 47, 50, 51,
                         52, 53, 55, 58, 62, 63, 64, 65, 69, 71, 72, 73, 84, 85, 86, 87};
    // Guards the list itself, so a code dropped from it by accident fails here.
    ASSERT_EQ(std::size(codes), 52u);
    for (int code : codes)
        EXPECT_STRNE(getInverterErrorText(1, code), L"Неизвестная ошибка инвертора Toshiba")
            << code;
}

TEST(MachineErrors, MessagesHavePrefixTextAndCode) {
    EXPECT_EQ(formatErrorMessage(kEmergencyStop, machineErrorText(kEmergencyStop)),
              L"Ошибка!\nЭкстренный останов (9995)");
    EXPECT_EQ(formatErrorMessage(9, getInverterErrorText(0, 9)),
              L"Ошибка привода!\nПерегрузка по току (9)");
    // The prefix changes between these two codes: up to 9900 counts as a drive fault, from 9901 as
    // a machine fault.
    EXPECT_STREQ(errorPrefix(9900), L"Ошибка привода!\n");
    EXPECT_STREQ(errorPrefix(9901), L"Ошибка!\n");
    // This text already carries its prefix and code, unlike the one for kEmergencyStop.
    EXPECT_STREQ(machineErrorText(kNoMark),
                 L"Ошибка!\nОтcутствует сигнал от отметчика оборотов! (9901)\n");
    EXPECT_STREQ(machineErrorText(kUsbLinkLost), L"Обрыв USB-соединения");
    // Null here, because 9984 is an external input whose text comes from externalInputText.
    EXPECT_EQ(machineErrorText(9984), nullptr);
    EXPECT_EQ(machineErrorText(9950), nullptr);
}

TEST(MachineErrors, ExternalInputsTakeTheSettingsTexts) {
    ASSERT_TRUE(buildSchema(mainConfig(), kStandardResetCode));
    EXPECT_EQ(externalInputText(9984), L"ОШИБКА 4");
    mainConfig().item(setting::errMsg7).setStr(L"Нет давления масла");
    // Code 9988 reads errMsg7, and the changed setting shows at once.
    EXPECT_EQ(formatErrorMessage(9988, externalInputText(9988)),
              L"Ошибка!\nНет давления масла (9988)");
    EXPECT_EQ(externalInputText(9980), L"Неизвестная ошибка");
}
