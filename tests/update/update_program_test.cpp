// The real program against a local update site: a folder of generated models described by the
// manifest maker and served by nginx. The first start shows the guide, which downloads and
// verifies every model and, when left, starts recognising played sound; the second start
// recognises at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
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
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
    EXPECT_EQ(read_file(out).find("Sanitizer"), std::string::npos) << read_file(out);
}
// The guide's window id once it shows.
bool guide_shown(std::string* id) {
    bool shown = wait_until(
        [&] { return run_command("xdotool search --onlyvisible --name '^Tarnquil 引导$' 2>/dev/null", id) == 0; },
        kWaitS);
    *id = id->substr(0, id->find('\n'));
    return shown;
}

std::string program_log(const std::string& log_dir) { return read_file(log_dir + "/Tarnquil/tarnquil.log"); }

// Presses "开始使用" (bottom right) until recognition starts after log offset `from`: the button
// answers with a notice until the models count as ready. The guide is gone then.
void guide_leave(const std::string& id, const std::string& log_dir, size_t from) {
    std::string where;
    run_command("xdotool getwindowgeometry --shell " + id, &where);
    auto value = [&](const std::string& key) { return atoi(where.c_str() + where.find(key + "=") + key.size() + 1); };
    const std::string click = "xdotool mousemove " + std::to_string(value("X") + 428 + 75) + " " +
                              std::to_string(value("Y") + value("HEIGHT") - 52 + 17) + " click 1";
    EXPECT_TRUE(wait_until(
        [&] {
            run_command(click);
            return program_log(log_dir).find("[pipe] 启动", from) != std::string::npos;
        },
        kWaitS))
        << program_log(log_dir);
    EXPECT_TRUE(wait_until(
        [&] { return run_command("xdotool search --onlyvisible --name '^Tarnquil 引导$' 2>/dev/null") != 0; }, 10));
}

// A program folder with no model and no settings in it: a first start.
bool lay_out_program(const std::string& app) {
    return run_command("mkdir -p '" + app + "/bin' && cp '" TQ_BINARY_DIR "/tarnquil' '" + app +
                       "/' && ln -s '" TQ_BINARY_DIR "/bin/linux' '" + app + "/bin/linux'") == 0;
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

    ASSERT_TRUE(lay_out_program(app));
    const std::string env = "LOCALAPPDATA='" + dir.file("log") + "' TQ_UPDATE_URL='" + nginx.url("") + "'";
    auto log = [&] { return program_log(dir.file("log")); };
    auto transcript = [&] { return read_transcripts(app); };

    auto shown_guide = [](std::string* id) { return guide_shown(id); };
    auto leave_guide = [&](const std::string& id, size_t from) { guide_leave(id, dir.file("log"), from); };

    // First run: the guide opens; the update check at start-up downloads every file of the
    // manifest, each verified by size and SHA-256 before it is moved into place.
    int pid = start_program(pulse, app, env, dir.file("run1.out"));
    ASSERT_GT(pid, 0);
    std::string guide;
    ASSERT_TRUE(shown_guide(&guide)) << read_file(dir.file("run1.out"));
    auto installed = [&] {
        for (const std::string& f : served)
            if (!fs::exists(app + "/" + f) || read_file(app + "/" + f) != read_file(site + "/" + f)) return false;
        return true;
    };
    EXPECT_TRUE(wait_until(installed, kWaitS)) << nginx.access_log() << read_file(dir.file("run1.out"));
    const std::string requests = nginx.access_log();
    EXPECT_NE(requests.find("/manifest.json 200"), std::string::npos) << requests;
    for (const std::string& f : served) {
        EXPECT_NE(requests.find("/" + f + " 200"), std::string::npos) << f << "\n" << requests;
        EXPECT_FALSE(fs::exists(app + "/" + f + ".part")) << f;
        EXPECT_FALSE(fs::exists(app + "/" + f + ".part.chunk")) << f;
    }
    // Nothing is recognised while the guide is up; "开始使用" (bottom right) starts recognition.
    EXPECT_EQ(log().find("[pipe] 启动"), std::string::npos) << log();
    leave_guide(guide, 0);
    ASSERT_GT(pulse.play_tone_bursts(dir.file("clip.wav")), 0);
    EXPECT_TRUE(wait_until([&] { return transcript().find("好") != std::string::npos; }, kWaitS)) << log();
    stop_program(pulse, pid, dir.file("run1.out"));
    EXPECT_NE(read_file(app + "/tarnquil.json").find("\"onboard_done\": 1"), std::string::npos);

    // Second run: onboarding is done, but the start-up test asks more than 1 KiB of each file of
    // a model folder, which these tiny models do not have, so the guide opens again; its
    // catalogue knows them, and leaving it starts recognition with the installed models.
    const size_t run2 = log().size();
    pid = start_program(pulse, app, env, dir.file("run2.out"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(shown_guide(&guide)) << read_file(dir.file("run2.out"));
    leave_guide(guide, run2);
    stop_program(pulse, pid, dir.file("run2.out"));
    EXPECT_EQ(log().find("模型不存在", run2), std::string::npos) << log();
}

// No update server: the guide fills its catalogue from the public list and, automatic download
// being on, fetches the default models from a mirror (nginx serving look-alikes under the
// publishers' paths); the en->zh look-alikes do not match the publisher's digests and are refused.
// Leaving the guide starts recognition: played sound becomes subtitles and translations.
TEST(UpdateProgram, WithoutAServerTheGuideFetchesThePublicModelsFromAMirror) {
    // A build tree configured before the built-in server became empty keeps it in its cache.
    if (TQ_BUILTIN_UPDATE_URL[0]) GTEST_SKIP() << "this build has an update server built in: " << TQ_BUILTIN_UPDATE_URL;
    XSession x;
    ASSERT_TRUE(x.ready()) << x.error();
    PulseDaemon pulse;
    ASSERT_TRUE(pulse.started()) << pulse.error();

    TempDir dir;
    const std::string mirror = dir.file("mirror"), app = dir.file("app");
    const std::string asr = TQ_ASR_MODELS "/asr-a/", mt = TQ_MT_MODELS "/word/";
    const std::string bilingual =
        "/csukuangfj/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20/resolve/main/";
    const std::string punct = "/csukuangfj/sherpa-onnx-punct-ct-transformer-zh-en-vocab272727-2024-04-12/resolve/main/";
    const std::string zh_en = "/Xenova/opus-mt-zh-en/resolve/main/";
    const struct {
        std::string from, to;
    } copies[] = {
        {asr + "encoder-epoch-99-avg-1.int8.onnx", bilingual + "encoder-epoch-99-avg-1.int8.onnx"},
        {asr + "decoder-epoch-99-avg-1.int8.onnx", bilingual + "decoder-epoch-99-avg-1.onnx"},
        {asr + "joiner-epoch-99-avg-1.int8.onnx", bilingual + "joiner-epoch-99-avg-1.int8.onnx"},
        {asr + "tokens.txt", bilingual + "tokens.txt"},
        {TQ_ASR_MODELS "/public/punct/model.int8.onnx", punct + "model.int8.onnx"},
        {mt + "source.spm", zh_en + "source.spm"},
        {mt + "source.spm", zh_en + "target.spm"},
        {mt + "vocab.json", zh_en + "vocab.json"},
        {mt + "onnx/encoder.onnx", zh_en + "onnx/encoder_model_quantized.onnx"},
        {mt + "onnx/decoder.onnx", zh_en + "onnx/decoder_model_merged_quantized.onnx"},
    };
    for (const auto& c : copies) {
        fs::create_directories(fs::path(mirror + c.to).parent_path());
        fs::copy_file(c.from, mirror + c.to);
    }
    write_file(mirror + zh_en + "config.json", "{\"model_type\": \"marian\", \"decoder_start_token_id\": 65000}\n");
    NginxServer nginx(mirror);
    ASSERT_TRUE(nginx.ok());
    ASSERT_TRUE(lay_out_program(app));
    write_file(app + "/tarnquil.json", "{\"translate\": 1}\n");  // settings of a user who wants translations
    // An empty TQ_UPDATE_URL names no server (the test run's own one is unreachable).
    const std::string env =
        "LOCALAPPDATA='" + dir.file("log") + "' TQ_UPDATE_URL='' TQ_MODELS_MIRROR='" + nginx.url("") + "'";

    int pid = start_program(pulse, app, env, dir.file("run.out"));
    ASSERT_GT(pid, 0);
    std::string guide;
    ASSERT_TRUE(guide_shown(&guide)) << read_file(dir.file("run.out"));
    const std::string installed[] = {
        "models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20/tokens.txt",
        "models/punct-ct-transformer-zh-en-int8/model.int8.onnx",
        "models/opus-mt-zh-en/onnx/decoder.onnx",
    };
    for (const std::string& f : installed)
        EXPECT_TRUE(wait_until([&] { return fs::exists(app + "/" + f); }, kWaitS)) << f << "\n" << nginx.access_log();
    const std::string requests = nginx.access_log();
    EXPECT_EQ(requests.find("manifest.json"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("zh-14M"), std::string::npos) << requests;  // not a default model
    guide_leave(guide, dir.file("log"), 0);
    ASSERT_GT(pulse.play_tone_bursts(dir.file("clip.wav")), 0);
    // The subtitle and its translation by the downloaded zh->en model.
    EXPECT_TRUE(wait_until([&] { return read_transcripts(app).find("]   -> morning") != std::string::npos; }, kWaitS))
        << read_transcripts(app) << program_log(dir.file("log"));
    EXPECT_NE(read_transcripts(app).find("] 好"), std::string::npos) << read_transcripts(app);
    stop_program(pulse, pid, dir.file("run.out"));
    EXPECT_FALSE(fs::exists(app + "/models/opus-mt-en-zh/onnx/encoder.onnx"));
}
