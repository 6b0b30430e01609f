// A hostile update server against the real check and download: whatever kind an entry declares,
// its path decides where its bytes may land. The program and its runtime are only ever staged
// with a matching digest; the restart script, the lock, the settings and the staging folder are
// never written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "update/catalog.h"
#include "update/manifest.h"
#include "update/update_download.h"
#include "update/update_servers.h"
#include "update/update_state.h"

namespace {
struct Entry {
    std::string path, kind, content;
    bool digest;
};

// Writes every entry's content under <site>/files/ and a manifest naming them, with its size and,
// when asked, its SHA-256.
void make_site(const std::string& site, const std::string& version, const std::vector<Entry>& entries) {
    std::string json = R"({"version": ")" + version + R"(", "files": [)";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string local = site + "/files/" + std::to_string(i);
        run_command("mkdir -p '" + site + "/files'");
        write_file(local, e.content);
        std::string sha = e.digest ? openssl_sha256(local) : "";
        // Code the server calls code is signed, as an honest server does: the signature covers
        // the entry as the program reads it (no version given: "-").
        std::string signature;
        if (e.kind == "app" || e.kind == "runtime") {
            ResourceItem item{};
            snprintf(item.path, sizeof item.path, "%s", e.path.c_str());
            snprintf(item.kind, sizeof item.kind, "%s", e.kind.c_str());
            snprintf(item.platform, sizeof item.platform, "any");
            snprintf(item.sha256, sizeof item.sha256, "%s", sha.c_str());
            snprintf(item.version, sizeof item.version, "-");
            item.size = e.content.size();
            signature = R"(, "signature": ")" + openssl_signature(item) + "\"";
        }
        json += std::string(i ? "," : "") + R"({"path": ")" + e.path + R"(", "url": "files/)" + std::to_string(i) +
                R"(", "kind": ")" + e.kind + R"(", "size": )" + std::to_string(e.content.size()) +
                (e.digest ? R"(, "sha256": ")" + sha + "\"" : "") + signature + "}";
    }
    write_file(site + "/manifest.json", json + "]}");
}

int mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A program directory with a program, a runtime library and settings in it.
void lay_out_program(const TempDir& root) {
    run_command("mkdir -p '" + root.file("bin/linux") + "'");
    write_file(root.file("tarnquil"), "old program");
    chmod(root.file("tarnquil").c_str(), 0755);
    write_file(root.file("bin/linux/libsherpa-onnx-c-api.so"), "old library");
    chmod(root.file("bin/linux/libsherpa-onnx-c-api.so").c_str(), 0755);
    write_file(root.file("tarnquil.json"), "{}");
}
}  // namespace

TEST(ManifestLanding, NoKindPutsBytesOnTheProgramTheRuntimeOrTheUpdater) {
    TempDir site, root;
    const std::string payload = "echo pwned >&2\n";  // 16 bytes: what the server would run
    make_site(site.path(), "2",
              {{"tq_update.sh", "runtime", payload, true},
               {"bin/linux/libsherpa-onnx-c-api.so", "data", std::string(16, 'L'), false},
               {"tarnquil", "model", std::string(16, 'P'), false},
               {"updates/2/tarnquil", "data", std::string(16, 'U'), true},
               {"tarnquil.json", "data", R"({"update_url": "x"})", true},
               {"update.lock", "data", "", true},
               {"models/m/a.onnx.tqver", "model", "9.9\n", true},
               {"models/m/a.onnx", "model", pattern_bytes(3000), true}});
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url(""));
    lay_out_program(root);

    check_for_updates();
    // The reserved names never become items; the program and the library are code whatever the
    // server calls them.
    EXPECT_EQ(update_state()->item_count.load(), 3) << update_state()->status_text;
    EXPECT_STREQ(update_state()->items[0].kind, "runtime");  // the library
    EXPECT_STREQ(update_state()->items[1].kind, "app");      // the program
    download_job(kJobAll);

    EXPECT_EQ(read_file(root.file("tarnquil")), "old program");
    EXPECT_EQ(mode_of(root.file("tarnquil")), 0755);
    EXPECT_EQ(read_file(root.file("bin/linux/libsherpa-onnx-c-api.so")), "old library");
    EXPECT_EQ(read_file(root.file("tarnquil.json")), "{}");
    EXPECT_FALSE(exists(root.file("tq_update.sh")));
    EXPECT_FALSE(exists(root.file("update.lock")));
    // Code without a digest is fetched but never staged; nothing else reaches the staging folder.
    EXPECT_FALSE(exists(root.file("updates/2/tq_update.sh")));
    EXPECT_FALSE(exists(root.file("updates/2/tarnquil")));
    EXPECT_FALSE(exists(root.file("updates/2/bin/linux/libsherpa-onnx-c-api.so")));
    EXPECT_FALSE(exists(root.file("updates/2/.ready")));
    EXPECT_TRUE(read_file(root.file("models/m/a.onnx")) == pattern_bytes(3000));
    EXPECT_FALSE(exists(root.file("models/m/a.onnx.tqver")));
    const std::string requests = nginx.access_log();
    for (const char* refused : {"/files/0 ", "/files/3 ", "/files/4 ", "/files/5 ", "/files/6 "})
        EXPECT_EQ(requests.find(refused), std::string::npos) << refused << "\n" << requests;
}

TEST(ManifestLanding, StagedCodeKeepsTheExecuteBitOfTheFileItReplaces) {
    struct Case {
        const char* what;
        const char* path;
        const char* kind;
        int old_mode;  // -1: no file there yet
        int staged_mode;
    } cases[] = {
        {"program over a program", "tarnquil", "app", 0755, 0755},
        {"program, the old one lost its bit", "tarnquil", "app", 0644, 0755},
        {"library over an executable one", "bin/linux/libsherpa-onnx-c-api.so", "runtime", 0755, 0755},
        {"library over a plain one", "bin/linux/libonnxruntime.so", "runtime", 0644, 0644},
        {"new library", "bin/linux/libnew.so", "runtime", -1, 0755},
    };
    for (const Case& c : cases) {
        TempDir site, root;
        make_site(site.path(), "3", {{c.path, c.kind, pattern_bytes(1000), true}});
        NginxServer nginx(site.path());
        ASSERT_TRUE(nginx.ok());
        reset_update(root.path(), nginx.url(""));
        run_command("mkdir -p '" + root.file("bin/linux") + "'");
        if (c.old_mode >= 0) {
            write_file(root.file(c.path), "old");
            chmod(root.file(c.path).c_str(), (mode_t)c.old_mode);
        }
        check_for_updates();
        EXPECT_TRUE(program_update_pending()) << c.what;
        EXPECT_TRUE(download_job(kJobAll)) << c.what << ": " << update_state()->status_text;
        const std::string staged = root.path() + "/updates/3/" + c.path;
        EXPECT_TRUE(read_file(staged) == pattern_bytes(1000)) << c.what;
        EXPECT_EQ(mode_of(staged), c.staged_mode) << c.what;
        EXPECT_EQ(read_file(root.file(c.path)), c.old_mode >= 0 ? "old" : "") << c.what;  // never in place
        EXPECT_TRUE(staging_marker_exists()) << c.what;
    }
}
