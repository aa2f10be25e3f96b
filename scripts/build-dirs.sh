# The sanitizer and fuzz build folders, configured in one place for every script that builds into
# them (sourced by scripts/test, scripts/soak and scripts/fuzz), so that no two scripts configure a
# folder differently and make each other rebuild it from scratch.

# AddressSanitizer and UndefinedBehaviorSanitizer. -O1 keeps every report the sanitizers give at
# -O0 and runs the suite about twice as fast; line tables (-g1) are all their reports need.
configure_asan() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DPRAVIK_ASAN=ON -DPRAVIK_BUILD_BENCH=OFF -DPRAVIK_BUILD_SOAK=ON >/dev/null
}

# ThreadSanitizer, for the tests whose port readers run on threads of their own.
configure_tsan() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DPRAVIK_TSAN=ON -DPRAVIK_BUILD_BENCH=OFF -DPRAVIK_BUILD_SOAK=OFF >/dev/null
}

# libFuzzer with clang, AddressSanitizer and UndefinedBehaviorSanitizer: the core and the targets.
configure_fuzz() {
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DPRAVIK_FUZZ=ON >/dev/null
}
