// The update check end to end: nginx serves a manifest and its files, the check rebuilds the
// catalogue and evaluates the disk, the download job installs, a second check finds all current.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "base/app_log.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/update_download.h"
#include "update/update_servers.h"
#include "update/update_state.h"

namespace {
std::string status_text() { return update_state()->status_text; }
std::string status_text_en() { return update_state()->status_text_en; }

// One manifest entry and the file behind it. The path serves twice, as the location below files/
// and as the install path; an empty group is written out as an empty string.
struct Served {
    std::string path, kind, group, content;
};

// Writes the files under <site>/files/ and a manifest naming them with size and digest; program
// and runtime entries are signed with the test key.
void make_site(const std::string& site, const std::string& version, const std::vector<Served>& files) {
    std::string json = "{\n  \"version\": \"" + version + "\",\n  \"files\": [\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const Served& f = files[i];
        std::string local = site + "/files/" + f.path;
        run_command("mkdir -p \"$(dirname '" + local + "')\"");
        write_file(local, f.content);
        // As the program holds the entry once read: no version given ("-"), an "app" path a bare name.
        ResourceItem item = make_item(f.path, "", f.content.size(), openssl_sha256(local), f.kind.c_str());
        snprintf(item.version, sizeof item.version, "-");
        std::string signature = is_program_item(&item) ? ", \"signature\": \"" + openssl_signature(item) + "\"" : "";
        json += "    {\"path\": \"" + f.path + "\", \"url\": \"files/" + f.path + "\", \"kind\": \"" + f.kind +
                "\", \"group\": \"" + f.group + "\", \"size\": " + std::to_string(f.content.size()) +
                ", \"sha256\": \"" + item.sha256 + "\"" + signature + "}" + (i + 1 < files.size() ? ",\n" : "\n");
    }
    write_file(site + "/manifest.json", json + "  ]\n}\n");
}
}  // namespace

TEST(UpdateCheck, FindsInstallsAndThenReportsCurrent) {
    TempDir site, root;
    make_site(site.path(), "1.2 beta/3",
              {{"models/zh/encoder.onnx", "model", "asr_zh", pattern_bytes(300000)},
               {"models/zh/tokens.txt", "model", "asr_zh", "a b c\n"},
               {"models/punct/model.onnx", "model", "punct", pattern_bytes(5000)},
               {"tarnquil", "app", "", pattern_bytes(7000)},
               {"bin/linux/libonnxruntime.so", "runtime", "", pattern_bytes(9000)}});
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url("") + "///");  // trailing "/" are the start-up's to strip
    snprintf(update_state()->base_url, 256, "%s", nginx.url("").c_str());
    // An old version marker beside a local file goes at the check.
    run_command("mkdir -p " + root.path() + "/models/zh");
    write_file(root.path() + "/models/zh/tokens.txt.tqver", "0.9\n");

    check_for_updates();
    EXPECT_EQ(update_state()->phase.load(), kPhaseChecked);
    EXPECT_EQ(status_text(), "有 5 项更新，含程序 v1.2 beta/3");
    EXPECT_EQ(status_text_en(), "5 updates, program v1.2 beta/3 among them");
    EXPECT_STREQ(update_state()->program_file, "tarnquil");
    EXPECT_EQ(read_file(root.path() + "/models/zh/tokens.txt.tqver"), "");
    EXPECT_TRUE(catalogue_has_models());
    EXPECT_EQ(model_group_count(), 2);
    EXPECT_EQ(group_needed_count(0), 2);
    EXPECT_STREQ(model_category(2), "punct");
    EXPECT_TRUE(program_update_pending());
    EXPECT_FALSE(models_ready());

    // Half of the encoder came in an earlier run: nginx serves the rest as a range.
    write_file(root.path() + "/models/zh/encoder.onnx.part", pattern_bytes(120000));
    EXPECT_TRUE(download_job(kJobAll));
    EXPECT_EQ(status_text(), "更新已下载，重启后生效");
    EXPECT_NE(nginx.access_log().find("/files/models/zh/encoder.onnx 206 bytes=120000-"), std::string::npos)
        << nginx.access_log();
    EXPECT_EQ(read_file(root.path() + "/models/zh/encoder.onnx"), pattern_bytes(300000));
    EXPECT_EQ(read_file(root.path() + "/updates/1.2_beta_3/tarnquil"), pattern_bytes(7000));
    EXPECT_EQ(update_state()->bytes_done.load(), 300000u + 6 + 5000 + 7000 + 9000);
    EXPECT_TRUE(models_ready());
    EXPECT_TRUE(staging_marker_exists());

    // The staged program is not the running one: the check says that it waits for a restart.
    check_for_updates();
    EXPECT_EQ(status_text(), "更新 v1.2 beta/3 已下载，重启后生效");
    EXPECT_EQ(item_status(program_item_at(0)), kItemStaged);
    EXPECT_EQ(item_status(model_item_at(0)), kItemCurrent);
    EXPECT_EQ(group_present_count(0), 2);
    plat_remove((root.path() + "/models/punct/model.onnx").c_str());
    check_for_updates();
    EXPECT_EQ(status_text(), "有 1 项更新（v1.2 beta/3），另有更新待重启生效");
    EXPECT_EQ(status_text_en(), "1 update (v1.2 beta/3); another update waits for a restart");
}

TEST(UpdateCheck, FailuresSayWhyAndKeepTheCatalogue) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir site, root;
    make_site(site.path(), "1", {{"a.txt", "data", "", "hello"}});
    run_command("mkdir -p " + site.path() + "/nul " + site.path() + "/unsafe " + site.path() + "/empty");
    // The length comes from the array: the text goes on past its NUL byte.
    static const char nul_manifest[] = "{\"files\": [{\"path\": \"a\", \"url\": \"b\"}]}\0x";
    write_file(site.path() + "/nul/manifest.json", std::string(nul_manifest, sizeof nul_manifest - 1));
    write_file(site.path() + "/unsafe/manifest.json",
               R"({"files": [{"path": "/etc/x", "url": "u"}, {"path": "a/../../x", "url": "u"}]})");
    write_file(site.path() + "/empty/manifest.json", R"({"version": "1"})");
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url(""));
    check_for_updates();
    ASSERT_EQ(update_state()->item_count.load(), 1);

    struct Case {
        std::string base;
        const char* status;
        int items_after;
    } cases[] = {
        {server.url("/status/404"), "更新服务不可用 (HTTP 404)", 1},
        {server.url("/manifest/307200"), "清单内容异常", 1},  // 300 KiB
        {server.url("/endless"), "清单内容异常", 1},          // no length, and no end
        {"http://127.0.0.1:1", "更新服务不可用：域名解析失败", 1},
        {nginx.url("/nul"), "清单内容异常", 1},
        {nginx.url("/unsafe"), "清单路径不安全，已拒绝 2 项", 0},
        {nginx.url("/empty"), "清单为空或格式错误", 0},
    };
    for (const Case& c : cases) {
        snprintf(update_state()->base_url, 256, "%s", c.base.c_str());
        check_for_updates();
        EXPECT_EQ(update_state()->phase.load(), kPhaseFailed) << c.base;
        EXPECT_EQ(status_text(), c.status) << c.base;
        EXPECT_EQ(update_state()->item_count.load(), c.items_after) << c.base;
    }
    std::string listing;
    run_command("ls -A " + root.path(), &listing);
    EXPECT_EQ(listing, "");  // nothing written by any of them
}

TEST(UpdateCheck, WithoutServerOrModelsTheLogSaysHowToGetModels) {
    TempDir root, logs;
    ScopedEnv log_env("LOCALAPPDATA", logs.path().c_str());
    // Closes a log that may be open from earlier, so that the lines of this test land under the
    // folder just set.
    app_log_close();
    const std::string hint = "[update] 没有识别模型，更新服务器也连不上：在源码目录运行 bash tools/get_models.sh";
    // Counts the hint in the whole log from its start, so the numbers add up over both checks: 1
    // after the second one means that it added none.
    auto hints = [&] {
        std::string log = read_file(logs.file("Tarnquil/tarnquil.log"));
        int n = 0;
        for (size_t at = log.find(hint); at != std::string::npos; at = log.find(hint, at + 1)) ++n;
        return n;
    };
    reset_update(root.path(), "http://127.0.0.1:1");
    check_for_updates();
    EXPECT_EQ(hints(), 1);
    // With the Chinese recogniser in place the check fails the same way but says nothing of models.
    const LocalModelSpec& zh = kLocalModels[0];
    // The files hold pattern bytes instead of real models, so the hint has to depend on the files
    // being there and not on a model that loads.
    for (int i = 0; i < zh.file_count; ++i) {
        run_command("mkdir -p " + root.path() + "/" + zh.dir);
        write_file(root.path() + "/" + zh.dir + "/" + zh.files[i].local, pattern_bytes(2000));
    }
    check_for_updates();
    EXPECT_EQ(update_state()->phase.load(), kPhaseFailed);
    EXPECT_EQ(hints(), 1);
    app_log_close();
}

TEST(UpdateCheck, AutomaticDownloadRunsOnTheCheckTask) {
    TempDir site, root;
    make_site(site.path(), "2", {{"models/en/a.onnx", "model", "asr_en", pattern_bytes(2000)}});
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url(""));
    update_state()->auto_download = 1;
    ASSERT_TRUE(start_update_check());
    EXPECT_FALSE(start_update_check());  // one task at a time
    // Waits at most 500 times 10 ms, about 5 seconds; a task that hangs then fails the next check
    // instead of blocking the run.
    for (int i = 0; i < 500 && update_state()->busy; ++i) plat_sleep_ms(10);
    EXPECT_EQ(update_state()->busy.load(), 0);
    // Only a model file was fetched, so the text asks for no restart, unlike a job that staged the
    // program.
    EXPECT_EQ(status_text(), "更新完成");
    EXPECT_EQ(read_file(root.path() + "/models/en/a.onnx"), pattern_bytes(2000));
    EXPECT_EQ(plat_thread_join(&update_state()->task.thread, 1000), 1);
}

TEST(UpdateCheck, AFolderDescribedByTheManifestMakerInstallsWhole) {
    TempDir site, root;
    run_command("mkdir -p " + site.path() + "/models/opus-mt-zh-en/onnx " + site.path() + "/bin/linux");
    write_file(site.path() + "/models/opus-mt-zh-en/onnx/encoder.onnx", pattern_bytes(40000));
    write_file(site.path() + "/models/opus-mt-zh-en/vocab.json", "{\"a\": 1}");
    write_file(site.path() + "/bin/linux/libonnxruntime.so", pattern_bytes(3000));
    write_file(site.path() + "/tarnquil", pattern_bytes(2000));
    ASSERT_EQ(run_command("python3 " TQ_SOURCE_DIR "/tools/make_manifest.py " + site.path() + " --version 3.1 --sign " +
                          test_signing_key().pem),
              0);
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url(""));
    check_for_updates();
    EXPECT_EQ(status_text(), "有 4 项更新，含程序 v3.1");
    EXPECT_STREQ(model_item_at(0)->group, "mt_zh_en");
    EXPECT_STREQ(model_category(0), "mt");
    EXPECT_TRUE(download_job(kJobAll));
    EXPECT_EQ(read_file(root.path() + "/models/opus-mt-zh-en/vocab.json"), "{\"a\": 1}");
    EXPECT_EQ(read_file(root.path() + "/updates/3.1/bin/linux/libonnxruntime.so"), pattern_bytes(3000));
    check_for_updates();
    EXPECT_EQ(status_text(), "更新 v3.1 已下载，重启后生效");
    // Once it is installed (the marker gone with the staging folder), all is current.
    run_command("cp -R " + root.path() + "/updates/3.1/. " + root.path() + "/ && rm -rf " + root.path() + "/updates");
    check_for_updates();
    EXPECT_EQ(status_text(), "已是最新版本 3.1");
}
