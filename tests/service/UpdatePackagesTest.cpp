/*
 * Tests the path of an update from a package on a USB drive to the running program. applyUpdate
 * checks the zip archive, unpacks its one entry to "tvk.tmp" in the working folder and keeps the
 * package under "updates"; the launcher script later swaps that image in, once the program has
 * ended with code 0. Temporary folders stand for the drives, packages are crafted and damaged in
 * memory or on disk, and the real launcher runs as a child process. The tests look at the files
 * left behind as closely as at the results.
 */
#include "service/UpdatePackages.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/Text.h"
#include "service/ZipReader.h"
#include "tests/TempDir.h"
#include "tests/service/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// A real program for this machine, and the same image changed at one
// field of its ELF header.
std::string programImage() {
    // This program needs no arguments and ends with 0, so the launcher can also run it as the
    // installed program.
    return readBytes("/bin/true");
}

// Overwrites a 16-bit field in little-endian order: EM_AARCH64 is 183, so the bytes become B7 00.
// Both at and at + 1 must lie inside the image.
std::string patchedProgram(std::size_t at, std::uint16_t value) {
    std::string image = programImage();
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>(value >> 8);
    return image;
}

// A working folder on the system drive and one USB drive, as the program
// sees them.
class UpdateTest : public ::testing::Test {
protected:
    // Takes the name without its extension and replaces an earlier package of the same name, which
    // lets the loops below reuse one name.
    fs::path drivePackage(const std::string& name, const std::vector<ZipEntrySpec>& entries) {
        const fs::path folder = drive / "tvk/updates";
        fs::create_directories(folder);
        const fs::path path = folder / (name + ".tvk");
        // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in
        // a function that has to return one.
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }
    // A row names its package without the extension and carries the folder it lies in. An empty
    // folder stands for a kept package in the working folder.
    UpdatePackage driveRow(const std::string& name) const {
        return {platform::fromUtf8(name), platform::fromUtf8((drive / "tvk/updates").string())};
    }

    TempDir dir;
    const fs::path work = dir.path() / "system/opt/tvk";
    const fs::path drive = dir.path() / "usb";
    // A member only so that the folders are made at this point of the construction, ahead of the
    // members below.
    const bool made = fs::create_directories(work) && fs::create_directories(drive);
    platform::FolderMountTable mounts{{dir.path() / "system", drive}};
    platform::ScopedMountTable useMounts{mounts};
    ScopedWorkingDir cwd{work};
};

}  // namespace

TEST_F(UpdateTest, PackagesOfADriveAreUnpackedAndKept) {
    const std::string image = programImage();
    const fs::path source = drivePackage("tvk-4.368", {{"tvk.exe", image}});

    EXPECT_EQ(applyUpdate(driveRow("tvk-4.368")), UpdateResult::Installed);
    // The entry is called "tvk.exe", yet the image lands in "tvk.tmp", the name the launcher looks
    // for.
    EXPECT_EQ(readBytes(work / "tvk.tmp"), image);
    EXPECT_EQ(readBytes(work / "updates/tvk-4.368.tvk"), readBytes(source));
    // The launcher swaps the image in only after exit code 0, so this constant and the script have
    // to agree.
    EXPECT_EQ(kUpdateExitCode, 0);
}

TEST_F(UpdateTest, KeptPackageIsNotCopiedOntoItself) {
    const std::string image = programImage();
    fs::create_directories(work / "updates");
    ASSERT_TRUE(writeZip(work / "updates/old.tvk", {{"tvk", image}}));
    const std::string bytes = readBytes(work / "updates/old.tvk");
    struct stat before {};
    ASSERT_EQ(::stat("updates/old.tvk", &before), 0);

    EXPECT_EQ(applyUpdate({L"old", L""}), UpdateResult::Installed);
    EXPECT_EQ(readBytes(work / "tvk.tmp"), image);
    struct stat after {};
    ASSERT_EQ(::stat("updates/old.tvk", &after), 0);
    // The inode and the bytes are both needed: a copy renamed into place would change the inode,
    // while a file truncated and copied onto itself would keep it but lose its content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readBytes(work / "updates/old.tvk"), bytes);
}

TEST_F(UpdateTest, EntryNameNeverDecidesWhereTheImageGoes) {
    const std::string image = programImage();
    // The names try a Windows path, climbing up, an absolute path and a subfolder.
    for (const char* name : {"C:\\..\\..\\tvk.exe", "../../../escaped", "/tmp/abs", "updates/x"}) {
        SCOPED_TRACE(name);
        drivePackage("p", {{name, image}});
        // ASSERT, because the checks that follow make sense only with an image in place.
        ASSERT_EQ(applyUpdate(driveRow("p")), UpdateResult::Installed);
        EXPECT_EQ(readBytes(work / "tvk.tmp"), image);
        // Each name has to produce the image anew; a leftover would hide a failure and upset the
        // count below.
        fs::remove(work / "tvk.tmp");
    }
    std::size_t files = 0;
    // The search starts above both drives, so an image that strayed onto either of them is counted
    // as well.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // the package on the drive and its kept copy
    EXPECT_FALSE(fs::exists("/tmp/abs/tvk.tmp"));
}

TEST_F(UpdateTest, DamagedPackagesAreRefusedAndLeaveNoImage) {
    const std::string image = programImage();
    using Damage = std::function<void(std::string&)>;
    struct Case {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        // Edits the bytes of the finished archive in place. An empty function means that the
        // entries alone make the package bad.
        Damage damage;
    };
    const Damage none;
    // The CRC row stores its data uncompressed, so a flipped bit changes the content without
    // upsetting deflate and only the checksum can tell. The next row flips a bit in compressed
    // data instead. Cutting 30 bytes removes the 22-byte end record and the last 8 bytes of the
    // central directory, while the entry's data stays whole. In the two size rows both headers
    // agree and only the data contradicts them.
    const Case cases[] = {
        {"no entry", {}, none},
        {"two entries", {{"tvk", image}, {"readme", "x"}}, none},
        {"a folder entry", {{"tvk/", "", true}}, none},
        {"a folder by its attributes", {{"tvk", "", true, kZipDirectory}}, none},
        {"an empty image", {{"tvk", ""}}, none},
        {"a CRC error",
         {{"tvk", image, true}},
         [](std::string& b) { b[firstDataOffset(b) + 5000] ^= 1; }},
        {"broken deflate data",
         {{"tvk", image}},
         [](std::string& b) { b[firstDataOffset(b) + 300] ^= 0x40; }},
        {"truncated", {{"tvk", image}}, [](std::string& b) { b.resize(b.size() * 2 / 3); }},
        {"cut after the data", {{"tvk", image}}, [](std::string& b) { b.resize(b.size() - 30); }},
        {"declared larger than it is",
         {{"tvk", image}},
         [&](std::string& b) { setDeclaredSize(b, static_cast<std::uint32_t>(image.size() * 3)); }},
        {"declared smaller than it is",
         {{"tvk", image}},
         [&](std::string& b) { setDeclaredSize(b, static_cast<std::uint32_t>(image.size() / 2)); }},
        {"not a zip archive", {{"tvk", image}}, [](std::string& b) { b = "MZ plain program"; }},
        {"encrypted", {ZipEntrySpec("tvk", image).withPassword("secret")}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = drivePackage("bad", c.entries);
        if (c.damage) {
            std::string bytes = readBytes(path);
            c.damage(bytes);
            writeBytes(path, bytes);
        }
        // An image left from before must not survive a refused update.
        writeBytes(work / "tvk.tmp", "stale");
        EXPECT_EQ(applyUpdate(driveRow("bad")), UpdateResult::Damaged);
        EXPECT_FALSE(fs::exists(work / "tvk.tmp"));
        EXPECT_FALSE(fs::exists(work / "updates/bad.tvk"));
        // Counts every name, so a partly copied package under a temporary name would show too. The
        // iterator throws for a missing folder, so "updates" has to exist even after a refusal.
        std::size_t left = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(work / "updates"))
            ++left;
        EXPECT_EQ(left, 0u);
    }
    // An empty folder "tvk.tmp" left by an old folder entry does not block
    // the next update.
    fs::create_directory(work / "tvk.tmp");
    drivePackage("good", {{"tvk", image}});
    EXPECT_EQ(applyUpdate(driveRow("good")), UpdateResult::Installed);
    EXPECT_EQ(readBytes(work / "tvk.tmp"), image);

    // The image of the good package is still there at this point, so a package that cannot be
    // found also clears the old image.
    EXPECT_EQ(applyUpdate({L"missing", L""}), UpdateResult::Damaged);
    EXPECT_FALSE(fs::exists(work / "tvk.tmp"));
    // A package name that climbs out of the folder gets the same answer as a missing one.
    EXPECT_EQ(applyUpdate({L"../x", L""}), UpdateResult::Damaged);
    EXPECT_EQ(std::wstring(kUpdateDamagedMessage), L"Ошибка!\nФайл обновления повреждён! (9908)");
}

// Every package through applyUpdate and then the launcher, in the machine's
// working folder with the program now installed (it ends as after an
// update): a package that is no program for this machine, or too large for
// one, is refused with its text, the installed program stays and runs, and
// nothing is left behind; a real program is installed and started.
TEST_F(UpdateTest, OnlyAProgramForThisMachineIsInstalled) {
    const std::string program = programImage();
    // One MiB of zeros packs into very little, so the archives stay small whatever size they
    // declare.
    const std::string zeros(1u << 20, '\0');
    // A minimal DOS header: 2 + 58 bytes reach offset 60, where the 4-byte value 0x40 points to
    // "PE" at offset 64. The length is passed along because the literal contains zero bytes that
    // would otherwise end it.
    std::string windows = "MZ" + std::string(58, '\x90') + std::string("\x40\0\0\0", 4) + "PE";
    windows += std::string(40000, '\x01');
    struct Case {
        const char* what;
        ZipEntrySpec entry;
        UpdateResult result;
        const wchar_t* text;
    };
    // The first size stays just below 2^31. The second is 4 GiB + 4096, which cut to 32 bits would
    // read as a harmless 4096, so the check has to use the full 64-bit size. The script row would
    // create the file "ran" if it were ever executed.
    const Case cases[] = {
        {"a symbolic link", ZipEntrySpec::unixEntry("tvk", "/bin/sh", S_IFLNK | 0777),
         UpdateResult::Link, L"Ошибка!\nВ файле обновления ссылка вместо программы! (9908)"},
        {"a shell script", ZipEntrySpec::unixEntry("tvk", "#!/bin/sh\ntouch ran\n", S_IFREG | 0755),
         UpdateResult::NotAProgram,
         L"Ошибка!\nВ файле обновления нет программы для станка! (9908)"},
        {"a Windows image",
         {"tvk.exe", windows},
         UpdateResult::NotAProgram,
         L"Ошибка!\nВ файле обновления нет программы для станка! (9908)"},
        {"a program for another processor",
         {"tvk", patchedProgram(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64)},
         UpdateResult::ForeignProgram,
         L"Ошибка!\nПрограмма в файле обновления для другого процессора! (9908)"},
        {"an object file",
         {"tvk", patchedProgram(offsetof(Elf64_Ehdr, e_type), ET_REL)},
         UpdateResult::NotExecutable,
         L"Ошибка!\nВ файле обновления библиотека, а не программа! (9908)"},
        {"a size bomb", ZipEntrySpec("tvk", zeros).declaring(2'140'000'000), UpdateResult::TooLarge,
         L"Ошибка!\nФайл обновления слишком велик для программы! (9908)"},
        {"a zip64 bomb", ZipEntrySpec("tvk", zeros).declaring((4ull << 30) + 4096),
         UpdateResult::TooLarge, L"Ошибка!\nФайл обновления слишком велик для программы! (9908)"},
        {"a program for this machine", {"tvk", program}, UpdateResult::Installed, nullptr},
    };
    fs::copy_file(TVK_LAUNCHER, work / "tvk-launcher.sh");
    // Differs from the packaged program but also ends with 0, so the launcher run succeeds in each
    // row and the content tells which program is in place.
    const std::string installed = "#!/bin/sh\nexit 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(work / "tvk", installed);
        // A newly written file is not executable, and the launcher could not start it.
        fs::permissions(work / "tvk", fs::perms::owner_all);
        drivePackage("p", {c.entry});
        const bool installs = c.result == UpdateResult::Installed;

        ASSERT_EQ(applyUpdate(driveRow("p")), c.result);
        if (c.text) {
            EXPECT_EQ(std::wstring(updateErrorText(c.result)), c.text);
        }
        // Lists the working folder before the launcher runs, so that what applyUpdate itself left
        // is seen.
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(work))
            left.push_back(fs::relative(e.path(), work).string());
        // The iterator gives no fixed order. Sorting goes by bytes, where "-" comes before ".", so
        // "tvk-launcher.sh" precedes "tvk.tmp" in the lists below.
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = {"tvk", "tvk-launcher.sh", "updates"};
        if (installs) expected = {"tvk", "tvk-launcher.sh", "tvk.tmp", "updates", "updates/p.tvk"};
        EXPECT_EQ(left, expected);

        platform::ProcessRequest request;
        request.argv = {"/bin/sh", (work / "tvk-launcher.sh").string()};
        // Ends the run if the launcher should keep restarting the program.
        request.timeLimit = std::chrono::seconds(20);
        const platform::ProcessResult r = platform::systemProcessRunner().run(request);
        EXPECT_TRUE(r.succeeded()) << platform::describe(r);
        EXPECT_FALSE(fs::exists(work / "ran"));
        // A refused package leaves the old program as it was; an accepted one has been swapped in
        // by the launcher by now.
        EXPECT_EQ(readBytes(work / "tvk"), installs ? program : installed);
        EXPECT_FALSE(fs::exists(work / "tvk.tmp"));
        // Clears what an installed row leaves, so the next listing starts even. Removing a file
        // that is not there is no error.
        fs::remove(work / "tvk.old");
        fs::remove(work / "updates/p.tvk");
    }

    // A disk without room for the image and the settings that follow it.
    drivePackage("p", {{"tvk", program}});
    UpdateLimits full;
    // Replaces the query of the real disk: 1 MiB is reported free, whatever the machine running
    // the test has.
    full.freeSpace = [] { return std::optional<std::uint64_t>(1u << 20); };
    EXPECT_EQ(applyUpdate(driveRow("p"), full), UpdateResult::NoSpace);
    EXPECT_EQ(std::wstring(updateErrorText(UpdateResult::NoSpace)),
              L"Ошибка!\nНедостаточно места на диске для обновления! (9908)");
    EXPECT_FALSE(fs::exists(work / "tvk.tmp"));
    EXPECT_FALSE(fs::exists(work / "updates/p.tvk"));
}

// Packages may lie in "tvk/updates" or "tvk_updates" on a drive, and each folder gives its own
// group of rows.
TEST_F(UpdateTest, ListShowsDrivePackagesThenKeptOnes) {
    const fs::path second = dir.path() / "usb2";
    fs::create_directories(second / "tvk_updates");
    platform::FolderMountTable three{{dir.path() / "system", drive, second}};
    // Takes the place of the fixture's table until the end of this test, when it is destroyed
    // before the fixture's own.
    platform::ScopedMountTable useThree{three};

    // A folder with the package extension, which must not be listed; making it also makes
    // "updates" around it.
    fs::create_directories(drive / "tvk/updates/dir.tvk");
    // The extension counts in either case, so "B.TVK" is listed, while hidden files and other
    // extensions are not.
    for (const char* name : {"A.tvk", "B.TVK", ".hidden.tvk", "notes.txt", "A-.tvk"}) {
        writeBytes(drive / "tvk/updates" / name, "x");
    }
    writeBytes(second / "tvk_updates/Z.tvk", "x");
    fs::create_directories(work / "updates");
    writeBytes(work / "updates/C.tvk", "x");
    writeBytes(work / "updates/D.tvk", "x");

    const std::wstring first = platform::fromUtf8((drive / "tvk/updates").string());
    const std::wstring root = platform::fromUtf8((second / "tvk_updates").string());
    // Within a group names run downwards and are compared without the extension: "A" is a prefix
    // of "A-", so "A-" comes first. With ".tvk" attached the two would change places, as "-" sorts
    // before ".".
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"B", first}, {L"A-", first}, {L"A", first}, {L"Z", root}, {L"D", L""}, {L"C", L""},
    };
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (const UpdatePackage& p : findUpdatePackages())
        rows.push_back({p.name, p.folder});
    EXPECT_EQ(rows, expected);
}

TEST_F(UpdateTest, OnlyKeptPackagesCanBeDeleted) {
    fs::create_directories(work / "updates");
    writeBytes(work / "updates/C.tvk", "x");
    // The same name on the drive and among the kept ones, so only the folder of the row tells them
    // apart.
    drivePackage("C", {{"tvk", "x"}});
    EXPECT_FALSE(deleteKeptUpdate(driveRow("C")));
    EXPECT_TRUE(fs::exists(drive / "tvk/updates/C.tvk"));
    // Succeeds only if the refused call above left the kept package alone as well.
    EXPECT_TRUE(deleteKeptUpdate({L"C", L""}));
    EXPECT_FALSE(fs::exists(work / "updates/C.tvk"));
    // The file is gone by now, and deleting it again reports failure.
    EXPECT_FALSE(deleteKeptUpdate({L"C", L""}));
}

// The launcher puts the unpacked image in place once the program has ended
// with code 0, and starts the new program.
TEST(UpdateLauncher, SwapsTheImageInAfterExitCodeZero) {
    TempDir dir;
    const fs::path launcher = dir.path() / "tvk-launcher.sh";
    fs::copy_file(TVK_LAUNCHER, launcher);
    // Writes a shell script in place of a program and makes it executable.
    const auto script = [&](const std::string& name, const std::string& body) {
        writeBytes(dir.path() / name, "#!/bin/sh\n" + body);
        fs::permissions(dir.path() / name, fs::perms::owner_all);
    };
    // Passes its arguments to the launcher, which has to hand them on to the program it starts.
    const auto run = [&](std::vector<std::string> args) {
        platform::ProcessRequest request;
        request.argv = {"/bin/sh", launcher.string()};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.timeLimit = std::chrono::seconds(20);
        return platform::systemProcessRunner().run(request);
    };

    // Version 1 unpacks version 2 and ends with 0; version 2 ends with 33.
    script("tvk",
           "echo \"1 $*\" >> runs\n"
           "printf '#!/bin/sh\\necho \"2 $*\" >> runs\\nexit 33\\n' > tvk.tmp\n"
           "exit 0\n");
    const std::string first = readBytes(dir.path() / "tvk");
    // The relative names in the script resolve in the launcher's folder although the test never
    // changes its own, so the launcher has to start the program there.
    platform::ProcessResult r = run({"-k"});
    EXPECT_EQ(r.status, platform::ProcessResult::Status::Exited);
    EXPECT_EQ(r.exitCode, 33);
    // Both versions see "-k". The single quotes keep "$*" unexpanded in the new script, so the
    // second line shows the arguments version 2 really got.
    EXPECT_EQ(readBytes(dir.path() / "runs"), "1 -k\n2 -k\n");
    // The replaced program is kept byte for byte, ready for a return to it.
    EXPECT_EQ(readBytes(dir.path() / "tvk.old"), first);
    EXPECT_FALSE(fs::exists(dir.path() / "tvk.tmp"));

    // Another exit code leaves a stray image alone, and so does an empty one.
    writeBytes(dir.path() / "tvk.tmp", "stray");
    const std::string current = readBytes(dir.path() / "tvk");
    EXPECT_EQ(run({}).exitCode, 33);
    EXPECT_EQ(readBytes(dir.path() / "tvk"), current);
    // Now the exit code would allow the swap, and only the empty size of the image stands against
    // it.
    script("tvk", "exit 0\n");
    writeBytes(dir.path() / "tvk.tmp", "");
    EXPECT_EQ(run({}).exitCode, 0);
    EXPECT_EQ(readBytes(dir.path() / "tvk"), "#!/bin/sh\nexit 0\n");
}

// A new image that does not start gives way to the old program again, and
// the log says so; a link in place of the image is never taken.
TEST(UpdateLauncher, FallsBackToTheOldProgramWhenTheNewOneDoesNotStart) {
    const std::string foreign = patchedProgram(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64);
    // 126 is the shell's code for a file that cannot be executed, 127 the one for a command that
    // is not found.
    const std::pair<const char*, std::string> cases[] = {
        {"a program for another processor (126)", foreign},
        {"a script without its interpreter (127)", "#!/no/such/interpreter\n"},
    };
    for (const auto& [what, image] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        // The launcher writes its messages to "logs/tvk.log", which is read back below.
        fs::create_directories(dir.path() / "logs");
        fs::copy_file(TVK_LAUNCHER, dir.path() / "tvk-launcher.sh");
        writeBytes(dir.path() / "new", image);
        // The old program unpacks the new image at its first run; started
        // again, it ends with 33.
        const std::string old =
            "#!/bin/sh\n"
            "echo run >> runs\n"
            "[ -f updated ] && exit 33\n"
            "touch updated; cp new tvk.tmp; exit 0\n";
        // First run: "updated" is missing, so the script copies the new image and ends with 0. The
        // launcher swaps, the new image fails to start, and the old script returns; it now finds
        // "updated" and ends with 33.
        writeBytes(dir.path() / "tvk", old);
        fs::permissions(dir.path() / "tvk", fs::perms::owner_all);

        platform::ProcessRequest request;
        request.argv = {"/bin/sh", (dir.path() / "tvk-launcher.sh").string()};
        request.timeLimit = std::chrono::seconds(20);
        const platform::ProcessResult r = platform::systemProcessRunner().run(request);
        EXPECT_EQ(r.exitCode, 33);
        // Two lines, both from the old program: the new image never got as far as running.
        EXPECT_EQ(readBytes(dir.path() / "runs"), "run\nrun\n");
        EXPECT_EQ(readBytes(dir.path() / "tvk"), old);
        EXPECT_FALSE(fs::exists(dir.path() / "tvk.tmp"));
        // The old program is back under its own name, so no second copy stays behind.
        EXPECT_FALSE(fs::exists(dir.path() / "tvk.old"));
        const std::string log = readBytes(dir.path() / "logs/tvk.log");
        EXPECT_NE(log.find("the new program did not start"), std::string::npos) << log;
        EXPECT_NE(log.find("tvk.old is started again"), std::string::npos) << log;

        // A link in place of the image stays where it is.
        writeBytes(dir.path() / "tvk", "#!/bin/sh\nexit 0\n");
        fs::create_symlink("/bin/true", dir.path() / "tvk.tmp");
        EXPECT_EQ(platform::systemProcessRunner().run(request).exitCode, 0);
        EXPECT_EQ(readBytes(dir.path() / "tvk"), "#!/bin/sh\nexit 0\n");
        EXPECT_TRUE(fs::is_symlink(dir.path() / "tvk.tmp"));
    }
}

// Installed by the package, the launcher runs the program in a working
// folder of its own: set up from the installed program and default files at
// the first start, left alone after an update there, and given the
// installed program again once the package brought a new one.
TEST(UpdateLauncher, InstalledRunsInAWorkingFolderOfItsOwn) {
    TempDir dir;
    const fs::path installed = dir.path() / "opt/tvk";
    const fs::path work = dir.path() / "home/tvk";
    // Default folders that the launcher has to set up in the working folder at the first start.
    fs::create_directories(installed / "default/db");
    fs::create_directories(installed / "default/logs");
    fs::copy_file(TVK_LAUNCHER, installed / "tvk-launcher.sh");
    const auto program = [](const fs::path& path, const std::string& body) {
        writeBytes(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    };
    platform::ProcessRequest request;
    // The variable is set through env, so it reaches the launcher without changing the environment
    // of the test process.
    request.argv = {"/usr/bin/env", "TVK_HOME=" + work.string(), "/bin/sh",
                    (installed / "tvk-launcher.sh").string()};
    request.timeLimit = std::chrono::seconds(20);
    const auto run = [&] { return platform::systemProcessRunner().run(request).exitCode; };

    // The first start: the installed program, which unpacks an update.
    program(installed / "tvk", "printf '#!/bin/sh\\nexit 33\\n' > tvk.tmp; exit 0\n");
    EXPECT_EQ(run(), 33);
    EXPECT_TRUE(fs::is_directory(work / "db"));
    EXPECT_TRUE(fs::is_directory(work / "logs"));
    // The update replaced the copy in the working folder; the program under "opt" is not touched
    // by the swap.
    EXPECT_EQ(readBytes(work / "tvk"), "#!/bin/sh\nexit 33\n");
    // The update stays the program at the next start.
    EXPECT_EQ(run(), 33);
    EXPECT_EQ(readBytes(work / "tvk"), "#!/bin/sh\nexit 33\n");
    EXPECT_NE(readBytes(work / "logs/tvk.log").find("launcher: the update in tvk.tmp"),
              std::string::npos);

    // A new package: its program takes over, the old one is kept.
    program(installed / "tvk", "exit 34\n");
    // Two writes close together can carry nearly the same file time, so the new program is moved 5
    // seconds ahead to be clearly newer.
    fs::last_write_time(installed / "tvk",
                        fs::last_write_time(installed / "tvk") + std::chrono::seconds(5));
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(readBytes(work / "tvk"), "#!/bin/sh\nexit 34\n");
    // The program kept is the update that was running in the working folder, not the one installed
    // first.
    EXPECT_EQ(readBytes(work / "tvk.old"), "#!/bin/sh\nexit 33\n");
}
