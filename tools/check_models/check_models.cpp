// tq_check_models PROGRAM_DIR: the pre-flight of the model folders the engines read under
// PROGRAM_DIR/models, run before any of them is handed to a runtime. One line a model (ready,
// missing or refused with the reason); exit status 0 when every model is ready, 1 otherwise, 2 on
// bad arguments. tools/get_models.sh runs it after a download.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "asr/model_check.h"
#include "asr/onnx_meta.h"
#include "mt/mt_tokenizer.h"
#include "update/catalog_local.h"

namespace {
constexpr const char* kPunctDir = "models/punct-ct-transformer-zh-en-int8";
constexpr const char* kPunctFiles[] = {"model.int8.onnx", "model.onnx"};

struct Verdict {
    bool ready;
    std::string why;  // the missing file or the reason it was refused
};

Verdict missing(const std::string& path) { return {false, "缺少 " + path}; }

Verdict check_asr(const LocalModelSpec& m) {
    std::string dir = m.dir;
    for (int i = 0; i < m.file_count; ++i)
        if (!model_file_opens((dir + "/" + m.files[i].local).c_str())) return missing(dir + "/" + m.files[i].local);
    // The engine prefers the quantised decoder when the folder has one.
    std::string decoder = dir + "/decoder-epoch-99-avg-1.int8.onnx";
    if (!model_file_opens(decoder.c_str())) decoder = dir + "/decoder-epoch-99-avg-1.onnx";
    char why[512] = "";
    bool ok = model_check_transducer((dir + "/encoder-epoch-99-avg-1.int8.onnx").c_str(), decoder.c_str(),
                                     (dir + "/joiner-epoch-99-avg-1.int8.onnx").c_str(), (dir + "/tokens.txt").c_str(),
                                     why, sizeof why);
    return {ok, why};
}

// Each file of a translation folder parses as what it is.
Verdict check_mt(const LocalModelSpec& m) {
    for (int i = 0; i < m.file_count; ++i) {
        std::string name = m.files[i].local;
        std::string path = std::string(m.dir) + "/" + name;
        if (!model_file_opens(path.c_str())) return missing(path);
        bool ok = true;
        char why[256] = "格式不对";
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".onnx") == 0) {
            static OnnxMeta meta;  // about 20 KB; one check at a time
            ok = onnx_read_meta(path.c_str(), &meta, why, sizeof why) == 0;
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".spm") == 0) {
            SpmModel spm;
            ok = spm_load(&spm, path.c_str()) == 0;
        } else if (name == "vocab.json") {
            MtVocab vocab;
            ok = vocab_load(&vocab, path.c_str()) == 0;
        }
        if (!ok) return {false, path + ": " + why};
    }
    return {true, ""};
}

Verdict check_punct() {
    for (const char* name : kPunctFiles) {
        std::string path = std::string(kPunctDir) + "/" + name;
        if (!model_file_opens(path.c_str())) continue;
        char why[512] = "";
        bool ok = model_check_punct(path.c_str(), why, sizeof why);
        return {ok, why};
    }
    return missing(std::string(kPunctDir) + "/" + kPunctFiles[0]);
}

bool report(const char* label, const char* dir, const Verdict& v) {
    if (v.ready) {
        printf("ready    %s  (%s)\n", label, dir);
    } else {
        printf("%s  %s  (%s): %s\n", v.why.rfind("缺少", 0) == 0 ? "missing" : "refused", label, dir, v.why.c_str());
    }
    return v.ready;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tq_check_models PROGRAM_DIR\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "tq_check_models: cannot enter %s\n", argv[1]);
        return 2;
    }
    bool all = true;
    for (const LocalModelSpec& m : kLocalModels) {
        Verdict v = std::string(m.category) == "asr" ? check_asr(m) : check_mt(m);
        all = report(m.label, m.dir, v) && all;
    }
    all = report("标点 中英 CT-Transformer", kPunctDir, check_punct()) && all;
    return all ? 0 : 1;
}
