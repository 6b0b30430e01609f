// tq_check_models PROGRAM_DIR: the pre-flight of the model folders the engines read under
// PROGRAM_DIR/models, run before any of them is handed to a runtime. One line a model (ready,
// missing or refused with the reason); exit status 0 when every model is ready, 1 otherwise, 2 on
// bad arguments. tools/get_models.sh runs it after a download.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "update/catalog_local.h"
#include "update/model_preflight.h"

namespace {
bool report(const char* label, const char* dir, PreflightKind kind) {
    UiWhy check;
    PreflightVerdict v = model_preflight(kind, dir, &check);
    char why[2 * kUiWhyCap];
    ui_why_format(&check, kUiLangZh, why, sizeof why);
    if (v == kPreflightReady)
        printf("ready    %s  (%s)\n", label, dir);
    else
        printf("%s  %s  (%s): %s\n", v == kPreflightMissing ? "missing" : "refused", label, dir, why);
    return v == kPreflightReady;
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
    for (const LocalModelSpec& m : kLocalModels)
        all = report(ui_text_in(kUiLangZh, m.label), m.dir,
                     strcmp(m.category, "asr") == 0 ? kPreflightAsr : kPreflightMt) &&
              all;
    all = report("标点 中英 CT-Transformer", kPunctModelDir, kPreflightPunct) && all;
    return all ? 0 : 1;
}
