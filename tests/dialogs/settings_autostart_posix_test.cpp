// The switch beside the update button on Linux: the user's autostart entry.
#include <filesystem>
#include <string>

#include "dialogs/settings_fixture.h"

namespace {

// The switch beside the update button writes the user's autostart entry, which starts this
// program, and takes it away again; a program path the Exec line cannot hold as it stands is
// refused, and the notice says so.
TEST_F(SettingsTest, StartingWithTheDesktopWritesAndRemovesTheAutostartEntry) {
    TempDir config;
    ScopedEnv config_home("XDG_CONFIG_HOME", config.path().c_str());
    std::string entry = config.file("autostart/org.tarnquil.Tarnquil.desktop");
    struct Step {
        bool exists;
        const char* notice;
    } steps[] = {{true, "登录桌面时将自动启动"}, {false, "登录桌面时不再自动启动"}};
    for (const Step& s : steps) {
        render();
        press(356, 670);
        EXPECT_STREQ(dlg->notice, s.notice);
        EXPECT_EQ(std::filesystem::exists(entry), s.exists);
        if (s.exists) {
            std::string text = read_file(entry);
            EXPECT_NE(text.find("\nExec=\"" + root.path() + "/tarnquil\"\n"), std::string::npos) << text;
            EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
            EXPECT_EQ(run_command("desktop-file-validate '" + entry + "'"), 0) << text;
        }
    }
    std::string odd = root.file("a$b");
    std::filesystem::create_directories(odd);
    plat_set_program_dir(odd.c_str());
    render();
    press(356, 670);
    EXPECT_STREQ(dlg->notice, "无法写入随桌面启动项");
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
