/*
 * Checks which installed files are enough to start recognition, using folders filled with dummy
 * files. put_model writes one row of kLocalModels below a root, and ready_from asks
 * models_ready_at from inside a chosen current folder. The lookup also tries paths relative to the
 * current folder, so the readiness checks use a fresh temporary folder for each of the two;
 * otherwise models lying where the test was started could change the answer.
 */
#include "update/catalog_local.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace {
// Fills every file with the same number of bytes, as these checks look at presence and size, not
// content. `skip` leaves out the file of that local name. Local names may contain a folder, hence
// the dirname.
void put_model(const std::string& root, int row, long long bytes, const char* skip = nullptr) {
    const LocalModelSpec& model = kLocalModels[row];
    for (int i = 0; i < model.file_count; ++i) {
        if (skip && std::string(skip) == model.files[i].local) continue;
        std::string path = root + "/" + model.dir + "/" + model.files[i].local;
        run_command("mkdir -p \"$(dirname '" + path + "')\"");
        write_file(path, std::string((size_t)bytes, 'x'));
    }
}

// Makes `dir` the current folder for its lifetime, so the relative fallback sees only it.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        // If getcwd fails the name is empty, and the chdir in the destructor then fails and is
        // reported.
        if (!getcwd(old_, sizeof old_)) old_[0] = 0;
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~ScopedCwd() { EXPECT_EQ(chdir(old_), 0); }

private:
    char old_[1024];
};

// The answer is computed before `in` is destroyed, so the lookup runs entirely inside `cwd`.
int ready_from(const std::string& root, const std::string& cwd) {
    ScopedCwd in(cwd);
    return models_ready_at(root.c_str());
}
}  // namespace

TEST(ModelsReady, LocalTableWithoutCatalogue) {
    struct Case {
        int row;
        long long bytes;
        const char* skip;
        int ready;
    } cases[] = {
        {0, 1025, nullptr, 1},       // Chinese recogniser complete
        {1, 1025, nullptr, 1},       // English recogniser complete
        {0, 1024, nullptr, 0},       // files of exactly 1024 bytes count as missing
        {0, 4096, "tokens.txt", 0},  // one file missing
        {2, 4096, nullptr, 0},       // a translation model alone does not start recognition
    };
    // New folders for each case keep the files of one row from making the next one ready.
    for (const Case& c : cases) {
        TempDir root, cwd;
        put_model(root.path(), c.row, c.bytes, c.skip);
        EXPECT_EQ(ready_from(root.path(), cwd.path()), c.ready) << "row " << c.row << " bytes " << c.bytes;
    }
}

// The recogniser's default model is not a row of the table but starts recognition as well.
TEST(ModelsReady, BilingualRecogniserCounts) {
    // Only the decoder's name and the presence of tokens.txt vary: the plain and the int8 decoder
    // both count, a name without the epoch part does not.
    struct Case {
        const char* decoder;
        bool tokens;
        int ready;
    } cases[] = {
        {"decoder-epoch-99-avg-1.onnx", true, 1},
        {"decoder-epoch-99-avg-1.int8.onnx", true, 1},
        {"decoder-epoch-99-avg-1.int8.onnx", false, 0},
        {"decoder.onnx", true, 0},
    };
    for (const Case& c : cases) {
        TempDir root, cwd;
        const std::string dir = root.path() + "/models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20";
        run_command("mkdir -p '" + dir + "'");
        for (const char* f : {"encoder-epoch-99-avg-1.int8.onnx", c.decoder, "joiner-epoch-99-avg-1.int8.onnx"})
            write_file(dir + "/" + f, std::string(2048, 'x'));
        // At 2048 bytes each file is above the 1024 limit, so names alone decide.
        if (c.tokens) write_file(dir + "/tokens.txt", std::string(2048, 'x'));
        EXPECT_EQ(ready_from(root.path(), cwd.path()), c.ready) << c.decoder << " " << c.tokens;
    }
}

// A recogniser folder named in the environment counts whatever its files' sizes.
TEST(ModelsReady, FolderNamedInTheEnvironment) {
    for (const char* var : {"TQ_MODEL_DIR", "TQ_MODEL_ZH", "TQ_MODEL_EN"}) {
        for (bool tokens : {true, false}) {
            TempDir root, cwd, model;
            for (const char* f : {"encoder-epoch-99-avg-1.int8.onnx", "decoder-epoch-99-avg-1.int8.onnx",
                                  "joiner-epoch-99-avg-1.int8.onnx"})
                write_file(model.file(f), "tiny");
            if (tokens) write_file(model.file("tokens.txt"), "a 0\n");
            // The model files have 4 bytes, far below the limit for table rows, yet tokens.txt
            // alone decides the result.
            ScopedEnv env(var, model.path().c_str());
            EXPECT_EQ(ready_from(root.path(), cwd.path()), tokens ? 1 : 0) << var;
        }
    }
}

TEST(ModelsReady, FallsBackToTheCurrentFolder) {
    TempDir root, cwd;
    put_model(cwd.path(), 1, 2048);
    EXPECT_EQ(ready_from(root.path(), cwd.path()), 1);
    ScopedCwd in(cwd.path());
    char path[1200];
    // The path comes back relative, without the root, so it is valid only while the current folder
    // stays the same.
    EXPECT_EQ(local_model_file_at(root.path().c_str(), 1, "tokens.txt", path, sizeof path), 1);
    EXPECT_STREQ(path, "models/sherpa-onnx-streaming-zipformer-en-20M-2023/tokens.txt");
}

TEST(ModelsReady, FolderInPlaceOfAFileIsMissing) {
    TempDir root, cwd;
    put_model(root.path(), 0, 2048, "tokens.txt");
    // The name exists but is a folder, so a mere test for existence would wrongly call the model
    // complete.
    run_command("mkdir -p '" + root.path() + "/" + kLocalModels[0].dir + "/tokens.txt'");
    EXPECT_EQ(ready_from(root.path(), cwd.path()), 0);
    EXPECT_EQ(local_model_complete_at(root.path().c_str(), 4), 0);
}
