# bench_mt measures our tokenizer against libsentencepiece's encoder; only this benchmark links it.
pkg_check_modules(SENTENCEPIECE REQUIRED IMPORTED_TARGET sentencepiece)
target_link_libraries(bench_mt PRIVATE PkgConfig::SENTENCEPIECE)
