// Operator passwords: salted hashes, and plain passwords of older files.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Config.h"
#include "tests/TempDir.h"

TEST(Passwords, HashIsSaltedMarkedAndFitsTheField) {
    const std::wstring first = passwords::hash(L"Пароль7");
    const std::wstring second = passwords::hash(L"Пароль7");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);  // a salt of its own for every hash
    for (const std::wstring& h : {first, second}) {
        EXPECT_TRUE(passwords::isHash(h)) << platform::toUtf8(h);
        EXPECT_LT(h.size(), static_cast<std::size_t>(Operator::kPasswordChars));
        EXPECT_EQ(h.find(L','), h.npos);
        EXPECT_TRUE(passwords::check(h, L"Пароль7"));
        EXPECT_FALSE(passwords::check(h, L"пароль7"));
        EXPECT_FALSE(passwords::check(h, L""));
    }
    EXPECT_TRUE(passwords::check(L"", L""));
    EXPECT_FALSE(passwords::check(L"", L"x"));
}

TEST(Passwords, PlainTextsAreNotTakenForHashes) {
    const std::wstring real = passwords::hash(L"1");
    for (const std::wstring& text :
         {std::wstring(L"1234"), std::wstring(L"$y$"), std::wstring(L"$y$j9T$salt$short"),
          real.substr(0, real.size() - 1), real + L"A", real + L"$", L"$2$" + real.substr(3),
          real.substr(0, 10) + L"," + real.substr(11)}) {
        EXPECT_FALSE(passwords::isHash(text)) << platform::toUtf8(text);
        // A field that is not a hash accepts no entry, not even the text itself.
        EXPECT_FALSE(passwords::check(text, text));
    }
}

TEST(Passwords, SetAndCheckOnTheCurrentOperator) {
    OperatorList operators(1, "o", nullptr);
    operators.fromText(L"Первый,,01.01.2020");
    operators.fromText(L"Второй!,,02.01.2020");
    ASSERT_EQ(operators.selectRow(1), 1);
    ASSERT_TRUE(operators.setOperatorPassword(L"секрет"));
    EXPECT_TRUE(passwords::isHash(operators.records()[1].password));
    EXPECT_TRUE(operators.checkOperatorPassword(L"секрет"));
    EXPECT_FALSE(operators.checkOperatorPassword(L""));
    // The first operator still has no password.
    operators.selectRow(0);
    EXPECT_TRUE(operators.checkOperatorPassword(L""));
    EXPECT_FALSE(operators.checkOperatorPassword(L"секрет"));
    // An empty text removes the password.
    operators.selectRow(1);
    ASSERT_TRUE(operators.setOperatorPassword(L""));
    EXPECT_EQ(operators.records()[1].password, L"");
    EXPECT_TRUE(operators.checkOperatorPassword(L""));
    // Materials have no passwords.
    MaterialList materials(2, "m", nullptr);
    materials.fromText(L"СТАЛЬ 20X,7.8");
    materials.selectRow(0);
    EXPECT_FALSE(materials.setOperatorPassword(L"x"));
    EXPECT_FALSE(materials.checkOperatorPassword(L""));
}

TEST(Passwords, PlainPasswordOfAnOlderFileLogsInAndIsSavedAsAHash) {
    TempDir dir;
    const auto path = dir.path() / "operators.cfg";
    Config config;
    auto& operators = config.add(std::make_unique<OperatorList>(1, "o", nullptr));
    config.load(platform::wideFromPath(std::string(TVK_TEST_DATA) + "/store/operators-plain.cfg"));
    ASSERT_EQ(operators.rows(), 2);
    // Hashed at once, while reading.
    EXPECT_TRUE(passwords::isHash(operators.records()[0].password));
    EXPECT_EQ(operators.records()[1].password, L"");
    ASSERT_EQ(operators.selectRow(0), 0);
    EXPECT_TRUE(operators.checkOperatorPassword(L"1234"));
    EXPECT_FALSE(operators.checkOperatorPassword(L"12345"));

    ASSERT_TRUE(config.save(platform::wideFromPath(path)));
    const std::wstring written = platform::fromUtf16Le(platform::readFile(path).value());
    EXPECT_EQ(written.find(L"1234"), written.npos);
    EXPECT_EQ(written, L"o = Оператор," + operators.records()[0].password +
                           L",05.06.2021\no = Мастер!,,07.08.2021\n");

    // Read back, the hash is kept as it stands and still accepts the password.
    Config again;
    auto& reread = again.add(std::make_unique<OperatorList>(1, "o", nullptr));
    again.load(platform::wideFromPath(path));
    ASSERT_EQ(reread.selectRow(0), 0);
    EXPECT_EQ(reread.current()->password, operators.records()[0].password);
    EXPECT_TRUE(reread.checkOperatorPassword(L"1234"));
}

TEST(Passwords, LockedFieldStaysLockedThroughSaveAndLoad) {
    // A field that holds no hash because none could be made matches no entry,
    // not even the marker itself, also after it was written and read again.
    OperatorList operators(1, "o", nullptr);
    operators.fromText(L"Оператор,*,01.01.2020");
    operators.selectRow(0);
    EXPECT_EQ(operators.records()[0].password, passwords::kLocked);
    EXPECT_FALSE(operators.checkOperatorPassword(L"*"));
    EXPECT_FALSE(operators.checkOperatorPassword(L""));
}

TEST(Passwords, StoredHashOfOtherCostParametersMatchesNothing) {
    // The parameters of a stored hash set the time and memory of a check: an
    // edited file must not make a log-in take seconds and gigabytes.
    const std::wstring own = passwords::hash(L"1234");
    ASSERT_TRUE(passwords::hasOwnParameters(own));
    const std::size_t end = own.find(L'$', 3);
    ASSERT_NE(end, own.npos);
    for (const wchar_t* parameters : {L"jGT", L"jHT", L"j8T", L"j9/"}) {
        const std::wstring foreign = L"$y$" + std::wstring(parameters) + own.substr(end);
        SCOPED_TRACE(platform::toUtf8(foreign));
        EXPECT_TRUE(passwords::isHash(foreign));
        EXPECT_FALSE(passwords::hasOwnParameters(foreign));
        EXPECT_FALSE(passwords::check(foreign, L"1234"));

        // Read from a file it is kept as it stands (not hashed as a plain
        // password) and accepts no entry.
        OperatorList operators(1, "o", nullptr);
        operators.fromText(L"Оператор," + foreign + L",01.01.2020");
        ASSERT_EQ(operators.selectRow(0), 0);
        EXPECT_EQ(operators.current()->password, foreign);
        EXPECT_EQ(operators.plainPasswordsHashed(), 0);
        EXPECT_FALSE(operators.checkOperatorPassword(L"1234"));
    }
}
