// QD_FUZZ_UNTRACED marks a fuzz target's own helper (a signal generator, a loop that reads rendered
// samples) whose branches say nothing about the code under test: libFuzzer does not trace it, so it
// neither costs time on every input nor adds features of its own to the corpus.
#pragma once

#if defined(__clang__)
#define QD_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define QD_FUZZ_UNTRACED
#endif
