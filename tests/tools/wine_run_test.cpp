// tools/wine_run.sh, the launcher of the Windows test programs, with a stand-in for Wine on PATH
// that fails its starts as told.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

TEST(WineRun, OnlyASilentStatusOneIsStartedOnceMore) {
    struct Case {
        const char* name;
        const char* starts;  // what each start of the stand-in does, one word a start
        int status;
        int started;
        bool said;
    } cases[] = {
        {"loader failed once", "silent1 ok", 0, 2, true},
        {"loader failed twice", "silent1 silent1 ok", 1, 2, true},
        {"test failed", "failed1 ok", 1, 1, false},
        {"crashed silently", "silent3 ok", 3, 1, false},
        {"passed", "ok", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("starts"), c.starts);
        // Each start takes the next word; "ok" and "failed1" print as a test program does.
        write_file(dir.file("wine"),
                   "#!/bin/sh\n"
                   "echo x >> '" +
                       dir.file("count") +
                       "'\n"
                       "set -- $(cat '" +
                       dir.file("starts") +
                       "')\n"
                       "word=$1; shift; echo \"$@\" > '" +
                       dir.file("starts") +
                       "'\n"
                       "case $word in\n"
                       "  ok) echo \"Running main() $WINEDLLOVERRIDES $(cat /proc/self/personality)\"; exit 0 ;;\n"
                       "  failed1) echo 'Running main()'; echo '[  FAILED  ] 1 test'; exit 1 ;;\n"
                       "  silent*) exit ${word#silent} ;;\n"
                       "esac\n");
        std::string out;
        int status = run_command("chmod +x '" + dir.file("wine") + "'; PATH='" + dir.path() + "':$PATH bash '" +
                                     TQ_SOURCE_DIR "/tools/wine_run.sh' prog.exe --gtest_list_tests 2>&1",
                                 &out);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_EQ(read_file(dir.file("count")).size() / 2, (size_t)c.started) << out;
        EXPECT_EQ(
            out.find("wine_run: Wine ended prog.exe with status 1 before it printed anything") != std::string::npos,
            c.said)
            << out;
        // Started with the crash handler off and, where the kernel allows it, without address
        // randomisation (the personality flag ADDR_NO_RANDOMIZE).
        if (c.status == 0) {
            bool fixed = run_command("setarch -R true 2>/dev/null") == 0;
            EXPECT_NE(out.find(fixed ? "Running main() winedbg.exe=d 00040000" : "Running main() winedbg.exe=d"),
                      std::string::npos)
                << out;
        }
    }
}
