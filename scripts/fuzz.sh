#!/usr/bin/env bash
# Builds the decoders' fuzz targets (clang 14 with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; a build of its own in build/fuzz) and runs one of them.
#
#   scripts/fuzz.sh FORMAT [SECONDS] [libFuzzer options...]
#
# FORMAT is flac, vorbis, opus, mp3 or plain (WAV, AIFF and the other formats libsndfile
# reads); SECONDS defaults to 600. The corpus grows in build/fuzz/corpus/FORMAT, starting from
# small files made here and the committed regression inputs; an input that fails is written
# to build/fuzz/artifacts/FORMAT/. Replay one with build/fuzz/tests/fuzz/fuzz_FORMAT FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 flac|vorbis|opus|mp3|plain [SECONDS] [libFuzzer options...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
format=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
case "$format" in
  flac) dict=flac ;;
  vorbis|opus) dict=ogg ;;
  mp3) dict=mp3 ;;
  plain) dict=plain ;;
  *) usage ;;
esac

if ! command -v clang++-14 >/dev/null ||
   ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  bash scripts/setup.sh
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j4

bin=build/fuzz/tests/fuzz
seeds=build/fuzz/seeds
if [ ! -d "$seeds" ]; then
  # Small files in every coding libsndfile writes, then a few with the encoders' own headers
  # (an MP3 encoder's delay tag, small FLAC blocks, a low-quality Vorbis stream).
  "$bin/fuzz_make_seeds" "$seeds.tmp"
  src="$seeds.tmp/plain/s16.wav"
  if command -v lame >/dev/null; then
    lame --quiet -b 32 "$src" "$seeds.tmp/mp3/lame_cbr.mp3"
    lame --quiet -V 6 --add-id3v2 --tt Seed "$src" "$seeds.tmp/mp3/lame_vbr_id3.mp3"
  fi
  if command -v flac >/dev/null; then
    flac --silent --blocksize=192 -o "$seeds.tmp/flac/small_blocks.flac" "$src"
  fi
  if command -v oggenc >/dev/null; then
    oggenc --quiet -q 0 -o "$seeds.tmp/vorbis/oggenc.ogg" "$src"
  fi
  cp tests/audio/fixtures/mono.wav "$seeds.tmp/plain/"
  cp tests/audio/fixtures/truncated.mp3 "$seeds.tmp/mp3/"
  mv "$seeds.tmp" "$seeds"
fi

corpus=build/fuzz/corpus/$format
artifacts=build/fuzz/artifacts/$format
mkdir -p "$corpus" "$artifacts"
inputs=("$corpus" "$seeds/$format")
[ -d "tests/fuzz/regressions/$format" ] && inputs+=("tests/fuzz/regressions/$format")

export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$bin/fuzz_$format" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -max_len=8192 -dict="tests/fuzz/dict/$dict.dict" -artifact_prefix="$artifacts/" \
  "$@" "${inputs[@]}"
