// Program and runtime items are staged only with a signature by the built-in key: the signed text,
// and nginx serving sites that tools/make_manifest.py wrote and signed (or not), checked and
// downloaded as the program does.
#include "update/update_sign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/app_log.h"
#include "build_settings.h"
#include "update/catalog.h"
#include "update/manifest.h"
#include "update/update_download.h"
#include "update/update_servers.h"

namespace {
bool exists(const std::string& path) { return !read_file(path).empty(); }

void replace_once(std::string* text, const std::string& from, const std::string& to) {
    size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
}
}  // namespace

TEST(UpdateSignature, SignedTextAndHex) {
    ResourceItem item = make_item("tarnquil", "http://elsewhere/t", 7000, "ABCdef", "app");
    snprintf(item.version, sizeof item.version, "2.0");
    char text[1024];
    size_t n = update_sign_message(&item, text, sizeof text);
    EXPECT_EQ(std::string(text, n),
              "tarnquil-update-item 1\nkind=app\nplatform=any\npath=tarnquil\nsize=7000\nsha256=ABCdef\nversion=2.0\n");
    // A field with a control character has no signed form: its lines would not be one per field.
    snprintf(item.version, sizeof item.version, "2\nsize=1");
    EXPECT_EQ(update_sign_message(&item, text, sizeof text), 0u);
    EXPECT_EQ(update_sign_message(&item, text, 20), 0u);

    struct Case {
        std::string hex;
        bool ok;
    } cases[] = {
        {std::string(64, '0'), true},         {std::string(32, 'a') + std::string(32, 'F'), true},
        {std::string(63, '0'), false},        {std::string(65, '0'), false},
        {std::string(62, '0') + "0g", false}, {"", false},
    };
    for (const Case& c : cases) {
        uint8_t key[32];
        EXPECT_EQ(update_sign_hex(c.hex.c_str(), key, sizeof key), c.ok) << c.hex;
    }
}

// A built-in key is 64 hex digits that name a point of the curve; anything else is no key.
TEST(UpdateSignature, KeysFromTheBuild) {
    struct Case {
        std::string hex;
        bool ok;
    } cases[] = {
        {test_signing_key().public_hex, true},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", true},
        {"3D4017C3E843895A92B70AA74D1B7EBC9C982CCF2EC4968CC0CD55F12AF4660C", true},
        {"02" + std::string(62, '0'), false},  // y = 2: no point has it
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660", false},
        {"", false},
    };
    for (const Case& c : cases) {
        uint8_t key[32];
        EXPECT_EQ(update_sign_key_from_hex(c.hex.c_str(), key), c.ok) << c.hex;
    }
}

// The key of the build (TQ_UPDATE_PUBKEY) is the one update_init builds in; without one no
// program or runtime item is ever staged.
TEST(UpdateSignature, TheBuildsKeyIsBuiltIn) {
    update_init(nullptr);
    uint8_t key[32];
    bool has_key = update_sign_key_from_hex(TQ_UPDATE_PUBKEY, key);
    EXPECT_EQ(update_state()->sign_key_set, has_key ? 1 : 0);
    if (has_key) {
        EXPECT_EQ(memcmp(update_state()->sign_key, key, sizeof key), 0);
    }
    ResourceItem item = make_item("tarnquil", "u", 1, std::string(64, 'a'), "app");
    if (!has_key) {
        EXPECT_STREQ(update_sign_refusal(&item), "程序未内置签名公钥");
    }
}

TEST(UpdateSignature, OnlySignedProgramAndRuntimeItemsAreStaged) {
    const SigningKey other;
    struct Case {
        const char* what;
        const SigningKey* signer;  // null: no --sign
        const char* tamper;        // what a hostile server changes after signing: "digest", "path", "cut", or ""
        bool key_built_in;
        bool app_staged, runtime_staged;
        const char* app_reason;  // in the log; null: staged
        const char* runtime_reason;
    } cases[] = {
        {"signed by the built-in key", &test_signing_key(), "", true, true, true, nullptr, nullptr},
        {"unsigned", nullptr, "", true, false, false, "条目没有签名", "条目没有签名"},
        {"signed by another key", &other, "", true, false, false, "签名与条目不符", "签名与条目不符"},
        {"a build without a key", &test_signing_key(), "", false, false, false, "程序未内置签名公钥",
         "程序未内置签名公钥"},
        {"other bytes under the signed name", &test_signing_key(), "digest", true, true, false, nullptr,
         "签名与条目不符"},
        {"the signed bytes under another name", &test_signing_key(), "path", true, true, false, nullptr,
         "签名与条目不符"},
        {"a signature cut short", &test_signing_key(), "cut", true, true, false, nullptr, "签名格式错误"},
    };
    for (const Case& c : cases) {
        TempDir site, root, logs;
        ScopedEnv log_env("LOCALAPPDATA", logs.path().c_str());
        app_log_close();
        run_command("mkdir -p " + site.path() + "/bin/linux " + site.path() + "/models/opus-mt-zh-en");
        write_file(site.file("tarnquil"), pattern_bytes(7000));
        write_file(site.file("bin/linux/libx.so"), pattern_bytes(9000));
        write_file(site.file("models/opus-mt-zh-en/a.onnx"), pattern_bytes(3000));
        std::string sign = c.signer ? " --sign '" + c.signer->pem + "'" : "";
        ASSERT_EQ(run_command("/usr/bin/python3 '" TQ_SOURCE_DIR "/tools/make_manifest.py' '" + site.path() +
                              "' --version 1.0" + sign + " >/dev/null"),
                  0)
            << c.what;
        std::string manifest = read_file(site.file("manifest.json"));
        if (!strcmp(c.tamper, "digest")) {
            // The runtime's file swapped for other bytes of the same size, its digest with it.
            std::string old_sha = openssl_sha256(site.file("bin/linux/libx.so"));
            write_file(site.file("bin/linux/libx.so"), std::string(9000, 'E'));
            replace_once(&manifest, old_sha, openssl_sha256(site.file("bin/linux/libx.so")));
        } else if (!strcmp(c.tamper, "path")) {
            replace_once(&manifest, "\"path\": \"bin/linux/libx.so\"", "\"path\": \"bin/linux/liby.so\"");
        } else if (!strcmp(c.tamper, "cut")) {
            size_t at = manifest.rfind("\"signature\": \"") + 14;
            manifest.erase(at + 126, 2);
        }
        write_file(site.file("manifest.json"), manifest);
        NginxServer nginx(site.path());
        ASSERT_TRUE(nginx.ok());
        reset_update(root.path(), nginx.url(""));
        if (!c.key_built_in) update_state()->sign_key_set = 0;

        check_for_updates();
        EXPECT_EQ(std::string(update_state()->status_text), "有 3 项更新，含程序 v1.0") << c.what;
        EXPECT_EQ(download_job(kJobProgram), c.app_staged || c.runtime_staged) << c.what;
        const std::string staged = root.path() + "/updates/1.0/";
        const std::string runtime = !strcmp(c.tamper, "path") ? "bin/linux/liby.so" : "bin/linux/libx.so";
        EXPECT_EQ(exists(staged + "tarnquil"), c.app_staged) << c.what;
        EXPECT_EQ(exists(staged + runtime), c.runtime_staged) << c.what;
        EXPECT_EQ(staging_marker_exists(), c.app_staged || c.runtime_staged) << c.what;
        // The job's closing line names the first refusal.
        std::string closing = "更新已下载，重启后生效";
        if (c.app_reason && c.runtime_reason)
            closing = "已完成 0/2 项，2 项失败；签名无效，已拒绝：Tarnquil";
        else if (c.runtime_reason)
            closing = "已完成 1/2 项；签名无效，已拒绝：" + runtime;
        EXPECT_EQ(std::string(update_state()->status_text), closing) << c.what;
        // A refused item is never fetched.
        const std::string requests = nginx.access_log();
        EXPECT_EQ(requests.find("/tarnquil "), c.app_staged ? requests.find("/tarnquil 200") : std::string::npos)
            << c.what << "\n"
            << requests;
        EXPECT_EQ(requests.find("/bin/linux/libx.so "),
                  c.runtime_staged ? requests.find("/bin/linux/libx.so 200") : std::string::npos)
            << c.what << "\n"
            << requests;
        const std::string log = read_file(logs.file("Tarnquil/tarnquil.log"));
        for (const auto& [path, reason] :
             {std::pair{std::string("tarnquil"), c.app_reason}, {runtime, c.runtime_reason}}) {
            const std::string line = "[update] 签名无效，已拒绝：" + path + "（" + (reason ? reason : "") + "）";
            EXPECT_EQ(log.find(line) != std::string::npos, reason != nullptr) << c.what << "\n" << log;
        }
        // Models are data: they need no signature and are installed either way.
        download_job(kJobAll);
        EXPECT_EQ(read_file(root.file("models/opus-mt-zh-en/a.onnx")), pattern_bytes(3000)) << c.what;
        app_log_close();
    }
}
