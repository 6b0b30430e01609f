// The real program against a local update site: a folder of generated models described by the
// manifest maker and served by nginx. The first run downloads and verifies every model; the
// second recognises played sound with the models it installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "support/x_session.h"
#include "update/update_servers.h"

namespace fs = std::filesystem;

namespace {
constexpr double kWaitS = 60.0;

// Generated models copied into the folders the program reads, under `site`.
void lay_out_site(const std::string& site) {
    const std::string asr = TQ_ASR_MODELS, mt = TQ_MT_MODELS;
    const struct {
        std::string from, to;
    } copies[] = {
        {asr + "/asr-a", "models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20"},
        {asr + "/punct", "models/punct-ct-transformer-zh-en-int8"},
        {mt + "/word", "models/opus-mt-zh-en"},
        {mt + "/word", "models/opus-mt-en-zh"},
    };
    for (const auto& c : copies) {
        fs::create_directories(fs::path(site + "/" + c.to).parent_path());
        fs::copy(c.from, site + "/" + c.to, fs::copy_options::recursive);
    }
}

// Every file under `root`, relative to it, without manifest.json.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::erase(out, std::string("manifest.json"));
    return out;
}

// Starts the program in `app` (its working folder too, where it looks for translation models)
// like a player of the sound server; its pid, or 0.
int start_program(PulseDaemon& pulse, const std::string& app, const std::string& env, const std::string& out) {
    return pulse.start_player("./tarnquil >'" + out + "' 2>&1", "-C '" + app + "' " + env);
}

// Stops the program (SIGTERM) and waits for it; in a sanitizer build its report lands in `out`.
void stop_program(PulseDaemon& pulse, int pid, const std::string& out) {
    pulse.stop_player(pid);
    EXPECT_TRUE(wait_until([&] { return kill(pid, 0) != 0; }, 20));
    EXPECT_EQ(read_file(out).find("Sanitizer"), std::string::npos) << read_file(out);
}
}  // namespace

TEST(UpdateProgram, DownloadsEveryModelOfALocalSiteAndRecognisesWithIt) {
    XSession x;
    ASSERT_TRUE(x.ready()) << x.error();
    PulseDaemon pulse;
    ASSERT_TRUE(pulse.started()) << pulse.error();

    TempDir dir;
    const std::string site = dir.file("site"), app = dir.file("app");
    lay_out_site(site);
    ASSERT_EQ(run_command("/usr/bin/python3 '" TQ_SOURCE_DIR "/tools/make_manifest.py' '" + site +
                          "' --version 1.0 >/dev/null"),
              0);
    NginxServer nginx(site);
    ASSERT_TRUE(nginx.ok());
    const std::vector<std::string> served = files_under(site);
    ASSERT_EQ(served.size(), 13u);  // 4 recogniser files, the punctuation model, 2 x 4 translation files

    // A program folder with no model in it; the settings say onboarding is done.
    ASSERT_EQ(run_command("mkdir -p '" + app + "/bin' && cp '" TQ_BINARY_DIR "/tarnquil' '" + app +
                          "/' && ln -s '" TQ_BINARY_DIR "/bin/linux' '" + app + "/bin/linux'"),
              0);
    write_file(app + "/tarnquil.json", "{\n  \"onboard_done\": 1,\n  \"punct\": 1\n}\n");
    const std::string env = "LOCALAPPDATA='" + dir.file("log") + "' TQ_UPDATE_URL='" + nginx.url("") + "'";
    auto log = [&] { return read_file(dir.file("log/Tarnquil/tarnquil.log")); };

    // First run: the update check at start-up downloads every file of the manifest, each verified
    // by size and SHA-256 before it is moved into place (the file equals the served one).
    int pid = start_program(pulse, app, env, dir.file("run1.out"));
    ASSERT_GT(pid, 0);
    auto installed = [&] {
        for (const std::string& f : served)
            if (!fs::exists(app + "/" + f) || read_file(app + "/" + f) != read_file(site + "/" + f)) return false;
        return true;
    };
    EXPECT_TRUE(wait_until(installed, kWaitS)) << nginx.access_log() << read_file(dir.file("run1.out"));
    stop_program(pulse, pid, dir.file("run1.out"));
    const std::string requests = nginx.access_log();
    EXPECT_NE(requests.find("/manifest.json 200"), std::string::npos) << requests;
    for (const std::string& f : served) {
        EXPECT_NE(requests.find("/" + f + " 200"), std::string::npos) << f << "\n" << requests;
        EXPECT_FALSE(fs::exists(app + "/" + f + ".part")) << f;
        EXPECT_FALSE(fs::exists(app + "/" + f + ".part.chunk")) << f;
    }

    // Second run: the installed models are found, recognition starts, and played tone bursts
    // come out as the synthetic recogniser's text.
    const size_t run2 = log().size();  // the first run tried to start recognition too, without models
    pid = start_program(pulse, app, env, dir.file("run2.out"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_until([&] { return log().find("[pipe] 启动", run2) != std::string::npos; }, kWaitS)) << log();
    ASSERT_GT(pulse.play_tone_bursts(dir.file("clip.wav")), 0);
    auto transcript = [&] { return read_transcripts(app); };
    EXPECT_TRUE(wait_until([&] { return transcript().find("好") != std::string::npos; }, kWaitS)) << log();
    stop_program(pulse, pid, dir.file("run2.out"));
    EXPECT_EQ(log().find("模型不存在", run2), std::string::npos) << log();
}
