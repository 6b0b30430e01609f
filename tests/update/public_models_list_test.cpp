// The public models' list built into the program: it names every file the engines read, and without
// an update server it is the catalogue, fetched from a mirror (nginx on 127.0.0.1 serving
// look-alikes under the publishers' paths) and checked by the engines' pre-flight.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/catalog_public.h"
#include "update/manifest.h"
#include "update/update_download.h"
#include "update/update_servers.h"
#include "update/update_state.h"

namespace fs = std::filesystem;

namespace {
std::string status_text() { return update_state()->status_text; }

// Shared buffer that each public_models_read here overwrites. Pointers returned by listed() point
// into it, so they show whatever the latest read put there.
ResourceItem g_items[kMaxItems];
char g_defaults[256];

// Exact match on the path among the first read.count entries; slots beyond that may hold leftovers
// of an earlier read. Returns null when the path is not listed.
const ResourceItem* listed(const ManifestRead& read, const std::string& path) {
    for (int i = 0; i < read.count; ++i)
        if (path == g_items[i].path) return &g_items[i];
    return nullptr;
}

// The look-alike generated for a listed file, by its folder and name.
std::string look_alike(const std::string& path) {
    const std::string asr = TQ_ASR_MODELS "/public/", mt = TQ_MT_MODELS "/word/";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is kept whole.
    std::string name = path.substr(path.rfind('/') + 1);
    if (path.find("bilingual") != std::string::npos) return asr + "bilingual-zh-en/" + name;
    if (path.find("zh-14M") != std::string::npos) return asr + "zh-14M/" + name;
    if (path.find("en-20M") != std::string::npos) return asr + "en-20M/" + name;
    if (path.find("punct") != std::string::npos) return asr + "punct/" + name;
    // Both vocabularies of a translation model are served from the same generated source.spm.
    if (name == "target.spm") return mt + "source.spm";
    if (name == "encoder.onnx" || name == "decoder.onnx") return mt + "onnx/" + name;
    // Whatever matched no recogniser or punctuation folder above is taken for a translation file.
    return mt + name;
}

// The mirror: every listed file under its publisher's path; config.json is written, as no
// generated model has one.
void fill_mirror(const std::string& root) {
    ManifestRead read;
    // ASSERT in a helper leaves the helper only, so the calling test would go on with an unfilled
    // mirror and fail later.
    ASSERT_TRUE(public_models_read("", g_items, &read, g_defaults, sizeof g_defaults));
    for (int i = 0; i < read.count; ++i) {
        std::string url = g_items[i].url;
        std::string file = root + url.substr(url.find('/', 8));
        fs::create_directories(fs::path(file).parent_path());
        if (file.ends_with("config.json"))
            write_file(file, "{\"model_type\": \"marian\", \"decoder_start_token_id\": 65000}\n");
        else
            fs::copy_file(look_alike(g_items[i].path), file);
    }
}

// Catalogue index of the first item of `group`.
int first_of(const char* group) {
    for (int i = 0; i < update_state()->item_count; ++i)
        if (strcmp(update_state()->items[i].group, group) == 0) return i;
    return -1;
}

// The job takes no group name: it finds the group through selected_model, the index of one of its
// items. The index must therefore be set right before the call and belong to the current
// catalogue.
bool fetch_group(const char* group) {
    update_state()->selected_model = first_of(group);
    return download_job(kJobModelGroup);
}

// The empty server address is what makes check_for_updates fall back to the built-in list. An
// empty mirror would leave the publishers' host in the addresses.
void use_mirror(const std::string& root, const std::string& mirror) {
    reset_update(root, "");
    snprintf(update_state()->models_mirror, sizeof update_state()->models_mirror, "%s", mirror.c_str());
}
}  // namespace

// Checks the list in both directions: each file in the engines' tables must be listed, and the
// equal totals at the end then leave no room for an extra entry.
TEST(PublicList, HoldsEveryFileTheEnginesRead) {
    ManifestRead read;
    ASSERT_TRUE(public_models_read("", g_items, &read, g_defaults, sizeof g_defaults));
    EXPECT_EQ(read.count, 25);
    struct Folder {
        const char* dir;
        const LocalModelFile* files;
        int count;
        const char* group;
    };
    // The punctuation model has no table in kLocalModels, so its single file is written out here,
    // with the same local and remote name.
    const LocalModelFile punct[] = {{"model.int8.onnx", "model.int8.onnx"}};
    const Folder folders[] = {
        {kLocalModels[0].dir, kLocalModels[0].files, kLocalModels[0].file_count, "asr_zh"},
        {kLocalModels[1].dir, kLocalModels[1].files, kLocalModels[1].file_count, "asr_en"},
        {kLocalModels[2].dir, kLocalModels[2].files, kLocalModels[2].file_count, "mt_zh_en"},
        {kLocalModels[3].dir, kLocalModels[3].files, kLocalModels[3].file_count, "mt_en_zh"},
        {kBilingualModelDir, kLocalModels[0].files, kLocalModels[0].file_count, "asr_bilingual"},
        {kPunctModelDir, punct, 1, "punct"},
    };
    // Runs on across the folders, so that it can be compared with the size of the whole list.
    int files = 0;
    for (const Folder& f : folders) {
        for (int i = 0; i < f.count; ++i, ++files) {
            std::string path = std::string(f.dir) + "/" + f.files[i].local;
            const ResourceItem* item = listed(read, path);
            // Must be an ASSERT: the lines below dereference item.
            ASSERT_NE(item, nullptr) << path;
            EXPECT_STREQ(item->group, f.group) << path;
            EXPECT_STREQ(item->kind, "model") << path;
            // rfind with position 0 can match at the very start only, which makes it a prefix
            // test.
            EXPECT_EQ(std::string(item->url).rfind("https://huggingface.co/", 0), 0u) << item->url;
            // The publishers' repositories keep the file under its own name, the MT export under its
            // remote one.
            EXPECT_TRUE(std::string(item->url).ends_with(std::string("/") + f.files[i].remote)) << item->url;
        }
    }
    EXPECT_EQ(files, read.count);                                                            // nothing else
    for (int i = 0; i < read.count; ++i) EXPECT_EQ(g_items[i].size, 0u) << g_items[i].path;  // none is published
    // Rounded figures are kept in approx_size, apart from size, which stays 0 so that an estimate
    // is not taken for an exact length.
    EXPECT_GT(listed(read, kBilingualModelDir + std::string("/encoder-epoch-99-avg-1.int8.onnx"))->approx_size,
              100000000u);
}

TEST(PublicList, AMirrorTakesThePlaceOfThePublishersHost) {
    const struct {
        const char *url, *mirror, *out;
    } cases[] = {
        {"https://huggingface.co/a/b/resolve/main/x.onnx", "", "https://huggingface.co/a/b/resolve/main/x.onnx"},
        {"https://huggingface.co/a/b/x", "http://127.0.0.1:8080", "http://127.0.0.1:8080/a/b/x"},
        {"https://huggingface.co/a/b/x", "https://mirror.test/hf/", "https://mirror.test/hf/a/b/x"},
        {"https://huggingface.co/a/b/x", "ftp://mirror.test", "https://huggingface.co/a/b/x"},
        {"https://huggingface.co/a/b/x", "http://mirror test", "https://huggingface.co/a/b/x"},
        {"https://huggingface.co/a/b/x", "http://", "https://huggingface.co/a/b/x"},
        {"files/x", "http://127.0.0.1:1", "files/x"},
    };
    for (const auto& c : cases) {
        char out[512];
        public_models_mirrored(c.url, c.mirror, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.url << " " << c.mirror;
    }
    // The result would be 21 characters of mirror plus 6 of path, 27 and a terminator, which does
    // not fit in 24.
    char cut[24];
    public_models_mirrored("https://huggingface.co/a/b/x", "http://127.0.0.1:8080", cut, sizeof cut);
    EXPECT_STREQ(cut, "");  // never a cut address
}

TEST(PublicList, WithoutAServerTheModelsComeFromTheMirrorAndPassThePreflight) {
    TempDir mirror, root;
    fill_mirror(mirror.path());
    NginxServer nginx(mirror.path());
    ASSERT_TRUE(nginx.ok());
    use_mirror(root.path(), nginx.url(""));
    check_for_updates();
    EXPECT_EQ(update_state()->phase.load(), kPhaseChecked);
    EXPECT_EQ(update_state()->item_count.load(), 25);
    EXPECT_EQ(update_state()->public_catalogue.load(), 1);
    std::string host = nginx.url("").substr(7);
    EXPECT_EQ(status_text(), "未配置更新服务器：公开模型有 25 个文件可下载，来自 " + host);
    EXPECT_EQ(model_group_count(), 6);
    EXPECT_FALSE(catalogue_models_ready());
    // Before the download: the publishers' rounded figures, or none at all.
    bool approximate = false;
    // One term for each of the four files of the bilingual recogniser, 199186300 bytes together.
    EXPECT_EQ(group_size_shown(0, &approximate), 182000000u + 13900000u + 3230000u + 56300u);
    EXPECT_TRUE(approximate);
    EXPECT_STREQ(model_group_first(1)->group, "asr_zh");
    // No figure is known for this group, so the sum is 0 and the approximate flag is what tells it
    // from an empty group.
    EXPECT_EQ(group_size_shown(1, &approximate), 0u);
    EXPECT_TRUE(approximate);
    for (const char* group : {"asr_bilingual", "mt_zh_en", "punct"}) {
        EXPECT_TRUE(fetch_group(group)) << group;
        EXPECT_EQ(status_text(), "更新完成") << group;
    }
    // Recognition, Chinese to English translation and punctuation are enough; the other three
    // groups are still absent here.
    EXPECT_TRUE(catalogue_models_ready());
    uint64_t on_disk = 0;
    for (const char* name : {"encoder-epoch-99-avg-1.int8.onnx", "decoder-epoch-99-avg-1.onnx",
                             "joiner-epoch-99-avg-1.int8.onnx", "tokens.txt"})
        on_disk += fs::file_size(root.file(kBilingualModelDir + std::string("/") + name));
    EXPECT_EQ(group_size_shown(0, &approximate), on_disk);  // the real size, once known
    EXPECT_FALSE(approximate);
    EXPECT_TRUE(fs::is_regular_file(root.file(kBilingualModelDir + std::string("/tokens.txt"))));
    EXPECT_TRUE(fs::is_regular_file(root.file("models/opus-mt-zh-en/onnx/decoder.onnx")));
    check_for_updates();
    // The second check counts what is still missing: 25 less the 4 recogniser files, 6 translation
    // files and 1 punctuation file fetched above leaves 14.
    EXPECT_EQ(status_text(), "未配置更新服务器：公开模型有 14 个文件可下载，来自 " + host);
}

TEST(PublicList, AutomaticDownloadTakesTheDefaultModelsOnly) {
    TempDir mirror, root;
    fill_mirror(mirror.path());
    NginxServer nginx(mirror.path());
    ASSERT_TRUE(nginx.ok());
    use_mirror(root.path(), nginx.url(""));
    // Set before the check, because check_for_updates itself runs the downloads in this mode; the
    // test starts no job of its own.
    update_state()->auto_download = 1;
    check_for_updates();
    EXPECT_TRUE(fs::is_regular_file(root.file(kBilingualModelDir + std::string("/encoder-epoch-99-avg-1.int8.onnx"))));
    EXPECT_TRUE(fs::is_regular_file(root.file("models/punct-ct-transformer-zh-en-int8/model.int8.onnx")));
    EXPECT_TRUE(fs::is_regular_file(root.file("models/opus-mt-zh-en/onnx/encoder.onnx")));
    // The en->zh look-alikes do not match the publisher's digests: refused, and said so.
    EXPECT_FALSE(fs::exists(root.file("models/opus-mt-en-zh/onnx/encoder.onnx")));
    // A search rather than a comparison, as the closing line also carries the job's counts.
    EXPECT_NE(status_text().find("校验失败，已丢弃：翻译 英→中"), std::string::npos) << status_text();
    // In English the model is named by its group.
    std::string english = update_state()->status_text_en;
    EXPECT_NE(english.find("Checksum mismatch, dropped: Translation en→zh"), std::string::npos) << english;
    // Not even the folder is created for a model outside the default set.
    EXPECT_FALSE(fs::exists(root.file("models/sherpa-onnx-streaming-zipformer-zh-14M-2023")));
    EXPECT_FALSE(fs::exists(root.file("models/sherpa-onnx-streaming-zipformer-en-20M-2023")));
    // The refused English to Chinese model does not hold back readiness.
    EXPECT_TRUE(catalogue_models_ready());
}

TEST(PublicList, ALookAlikeThatFailsThePreflightIsRefusedAndDeleted) {
    TempDir mirror, root;
    fill_mirror(mirror.path());
    // A translation encoder where the punctuation model belongs: a sound ONNX file, not that model.
    std::string punct = mirror.path() +
                        "/csukuangfj/sherpa-onnx-punct-ct-transformer-zh-en-vocab272727-2024-04-12/resolve/main/"
                        "model.int8.onnx";
    // fill_mirror has already put a file there, and copy_file would throw without
    // overwrite_existing.
    fs::copy_file(TQ_MT_MODELS "/word/onnx/encoder.onnx", punct, fs::copy_options::overwrite_existing);
    // A recogniser whose decoder is a translation model's encoder.
    fs::copy_file(TQ_MT_MODELS "/word/onnx/encoder.onnx",
                  mirror.path() +
                      "/csukuangfj/sherpa-onnx-streaming-zipformer-zh-14M-2023-02-23/resolve/main/"
                      "decoder-epoch-99-avg-1.onnx",
                  fs::copy_options::overwrite_existing);
    NginxServer nginx(mirror.path());
    ASSERT_TRUE(nginx.ok());
    use_mirror(root.path(), nginx.url(""));
    check_for_updates();
    const struct {
        const char *group, *label, *file;
    } cases[] = {
        {"punct", "标点 中英 CT-Transformer", "models/punct-ct-transformer-zh-en-int8/model.int8.onnx"},
        {"asr_zh", "中文识别 zh-14M",
         "models/sherpa-onnx-streaming-zipformer-zh-14M-2023/encoder-epoch-99-avg-1.int8.onnx"},
    };
    for (const auto& c : cases) {
        fetch_group(c.group);
        // Compared as a prefix, because the pre-flight's own reason follows the label.
        EXPECT_EQ(status_text().rfind(std::string("模型未通过检查，已删除：") + c.label + "：", 0), 0u)
            << status_text();
        // For asr_zh this is the encoder, although the decoder is the bad file: one failing file
        // takes its sound neighbour with it.
        EXPECT_FALSE(fs::exists(root.file(c.file))) << c.file;
        // Back to needed, so the group can be offered again.
        EXPECT_EQ(item_status(&update_state()->items[first_of(c.group)]), kItemNeeded);
    }
    EXPECT_FALSE(catalogue_models_ready());
}

TEST(PublicList, NoTokenGoesToTheMirrorAndALostOneNamesTheSetting) {
    TempDir root;
    FaultServer server;
    ASSERT_TRUE(server.ok());
    use_mirror(root.path(), server.url(""));
    check_for_updates();
    fetch_group("mt_zh_en");
    // Without a recorded request the loop below would pass without testing anything.
    ASSERT_FALSE(server.seen().empty());
    for (const FaultServer::Seen& seen : server.seen()) EXPECT_EQ(seen.token, "-") << seen.path;

    // Nothing is expected to listen on port 1, so the connection is refused and the message has to
    // point to the mirror setting.
    use_mirror(root.path(), "http://127.0.0.1:1");
    check_for_updates();
    fetch_group("mt_zh_en");
    EXPECT_EQ(status_text(), "无法连接模型下载源；可在设置里填写模型镜像（models_mirror 或 TQ_MODELS_MIRROR）");
}
