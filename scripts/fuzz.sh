#!/usr/bin/env bash
# Builds the fuzz targets (clang 14 with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; a build of its own in build/fuzz) and runs one of them.
#
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
#
# TARGET is flac, vorbis, opus, mp3 or plain (WAV, AIFF and the other formats libsndfile
# reads) for a decoder, FORMAT_damage (flac_damage, ...) for damage done to a genuine file of
# that format, tags for tag reading (every container) or ini for the settings file's reader and
# writer; SECONDS defaults to 600.
# For tags, TAGLIB_SRC may name an unpacked TagLib source of the system's version
# (`apt-get source taglib`), which is then built with the fuzzer's coverage; without it the
# system's TagLib is used, which the fuzzer cannot see into. The run starts from the committed
# corpus (tests/fuzz/corpus/TARGET, what the last run's -merge=1 kept), files made here and the
# committed regression inputs, and grows build/fuzz/corpus/TARGET; an input that fails is
# written to build/fuzz/artifacts/TARGET/. Replay one with build/fuzz/tests/fuzz/fuzz_TARGET
# FILE.
#
#   scripts/fuzz.sh merge TARGET
#
# carries a run's finds into the committed corpus: the inputs of build/fuzz/corpus/TARGET and
# tests/fuzz/corpus/TARGET up to 32 KB, minimised together with -merge=1 (so that the
# committed corpora stay a few MB in all; the long seeds are made anew for every run).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 flac|vorbis|opus|mp3|plain[_damage]|tags|ini [SECONDS] [libFuzzer options...]" >&2
  echo "       $0 merge TARGET" >&2
  exit 2
}
[ $# -ge 1 ] || usage
merge=
if [ "$1" = merge ]; then
  [ $# -eq 2 ] || usage
  merge=1
  shift
fi
format=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
# Inputs up to 1 MB, so that files longer than the FLAC decoder's 64 KB end search and seek
# bisection reach them; a damage target's input only describes the damage.
max_len=1048576
case "$format" in
  *_damage) dict=none; max_len=4096 ;;
esac
case "${format%_damage}" in
  flac) dict=${dict:-flac} ;;
  vorbis|opus) dict=${dict:-ogg} ;;
  mp3) dict=${dict:-mp3} ;;
  plain) dict=${dict:-plain} ;;
  tags) [ "$format" = tags ] || usage; dict=tags ;;
  ini) [ "$format" = ini ] || usage; dict=ini ;;
  *) usage ;;
esac

if ! command -v clang++-14 >/dev/null ||
   ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  bash scripts/setup.sh
fi
cmake --preset fuzz ${TAGLIB_SRC:+-DTAMBERLO_FUZZ_TAGLIB_SRC="$TAGLIB_SRC"} >/dev/null
cmake --build --preset fuzz -j4

bin=build/fuzz/tests/fuzz
seeds=build/fuzz/seeds
if [ ! -d "$seeds/ini" ] || [ ! -f "$seeds/flac/long_stereo.flac" ] ||
   { command -v lame >/dev/null && [ ! -f "$seeds/mp3/lame_22k_v9.mp3" ]; }; then
  # Small files in every coding libsndfile writes, then a few with the encoders' own headers
  # (an MP3 encoder's delay tag, small FLAC blocks, a low-quality Vorbis stream) and tags.
  rm -rf "$seeds" "$seeds.tmp"
  "$bin/fuzz_make_seeds" "$seeds.tmp"
  src="$seeds.tmp/plain/s16.wav"
  if command -v lame >/dev/null; then
    lame --quiet -b 32 "$src" "$seeds.tmp/mp3/lame_cbr.mp3"
    lame --quiet -V 6 --add-id3v2 --tt Seed "$src" "$seeds.tmp/mp3/lame_vbr_id3.mp3"
    # Five seconds at 22.05 kHz, -V 9: a low rate whose bit reservoir reaches back further
    # than a seek's usual pre-roll.
    lame --quiet -V 9 --resample 22.05 "$seeds.tmp/source/five_seconds.wav" \
      "$seeds.tmp/mp3/lame_22k_v9.mp3"
  fi
  if command -v flac >/dev/null; then
    flac --silent --blocksize=192 -o "$seeds.tmp/flac/small_blocks.flac" "$src"
    flac --silent --blocksize=192 -o "$seeds.tmp/flac/small_blocks_long.flac" \
      "$seeds.tmp/plain/long.wav"
  fi
  if command -v oggenc >/dev/null; then
    oggenc --quiet -q 0 -o "$seeds.tmp/vorbis/oggenc.ogg" "$src"
  fi
  short="$seeds.tmp/tags/info.wav"
  t=(--tt "Tïtle 夜明け" --ta Artist --tl Album --tg Blues --ty 1999)
  if command -v lame >/dev/null; then
    lame --quiet -b 8 --id3v2-only --id3v2-utf16 "${t[@]}" "$short" "$seeds.tmp/tags/lame_utf16.mp3"
    lame --quiet -b 8 --id3v2-latin1 --add-id3v2 --ta "Caf$(printf '\xe9')" --tg 17 "$short" \
      "$seeds.tmp/tags/lame_latin1.mp3"
  fi
  if command -v flac >/dev/null; then
    flac --silent -T "TITLE=Tïtle" -T ARTIST=Artist -T DATE=2004-05-01 -T GENRE=Folk \
      -o "$seeds.tmp/tags/flac_tool.flac" "$short"
  fi
  if command -v oggenc >/dev/null; then
    oggenc --quiet -q 0 -t "Tïtle" -a Artist -l Album -G Jazz -d 2003 \
      -o "$seeds.tmp/tags/oggenc.ogg" "$short"
  fi
  if command -v opusenc >/dev/null; then
    opusenc --quiet --bitrate 6 --title "Tïtle 夜明け" --artist Artist --album Album \
      --genre Pop --date 2002 "$short" "$seeds.tmp/tags/opusenc.opus"
  fi
  # Settings files as the program writes them, with a byte order mark, in UTF-16, in CRLF,
  # with bytes that are not UTF-8.
  mkdir -p "$seeds.tmp/ini"
  ini='[Listening]\nVolume=20\n\n[Parameters]\nEnable=1\nInverse=0\nParamAmplitude=70\nFFTPoint=16384\nTempo=0\nFreqRangeA=199.999965421632\n\n'
  printf "$ini" > "$seeds.tmp/ini/plain.ini"
  printf '\xef\xbb\xbf'"$ini" > "$seeds.tmp/ini/bom.ini"
  printf "$ini" | sed 's/$/\r/' > "$seeds.tmp/ini/crlf.ini"
  { printf '\xff\xfe'; printf "$ini" | iconv -f UTF-8 -t UTF-16LE; } > "$seeds.tmp/ini/utf16.ini"
  # Text beyond ASCII in UTF-8 and in UTF-16 of both byte orders, one with a stray last byte
  # (as `echo >> file` leaves).
  mine='[Mine]\r\nname=夜明け 😀\r\n'
  printf "$ini$mine" > "$seeds.tmp/ini/utf8_text.ini"
  { printf '\xff\xfe'; printf "$mine$ini" | iconv -f UTF-8 -t UTF-16LE; echo; } \
    > "$seeds.tmp/ini/utf16_stray_byte.ini"
  { printf '\xfe\xff'; printf "$ini$mine" | iconv -f UTF-8 -t UTF-16BE; } > "$seeds.tmp/ini/utf16be.ini"
  printf '; note\n[Mine]\nname=caf\xe9\nk\n[Listening]\nVolume=1e400\n' > "$seeds.tmp/ini/latin1.ini"
  cp tests/audio/fixtures/mono.wav "$seeds.tmp/plain/"
  cp tests/audio/fixtures/truncated.mp3 "$seeds.tmp/mp3/"
  # The damage targets: each kind of damage (flip, zero, randomise, delete, insert, join,
  # renumber), with and without mended checksums, a quarter into the first genuine file.
  for f in flac vorbis opus mp3 plain; do
    mkdir -p "$seeds.tmp/${f}_damage"
    for kind in 0 1 2 3 4 5 6 8 9 10 11 12 14; do
      printf "\\x10\\x$(printf %02x "$kind")\\x40\\x00\\x00\\x00\\x20\\x5a\\xa5" \
        > "$seeds.tmp/${f}_damage/kind_$kind"
    done
  done
  rm -r "$seeds.tmp/source"
  mv "$seeds.tmp" "$seeds"
fi

corpus=build/fuzz/corpus/$format
artifacts=build/fuzz/artifacts/$format
mkdir -p "$corpus" "$artifacts"
inputs=("$corpus")
for dir in "tests/fuzz/corpus/$format" "$seeds/$format" "tests/fuzz/regressions/$format"; do
  [ -d "$dir" ] && inputs+=("$dir")
done

export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ -n "$merge" ]; then
  small=$(mktemp -d)
  trap 'rm -rf "$small" "$small.out"' EXIT
  for dir in "$corpus" "tests/fuzz/corpus/$format"; do
    [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f -size -32k -exec cp -t "$small" {} +
  done
  mkdir "$small.out"
  "$bin/fuzz_$format" -merge=1 -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
    "$small.out" "$small"
  rm -rf "tests/fuzz/corpus/$format"
  mkdir -p tests/fuzz/corpus
  cp -r "$small.out" "tests/fuzz/corpus/$format"
  exit 0
fi
# Tag reading holds a file of a few kilobytes: an allocation of more than 64 MB is a length
# believed without reading it.
limits=()
[ "$format" = tags ] && limits=(-malloc_limit_mb=64)
[ "$dict" != none ] && limits+=(-dict="tests/fuzz/dict/$dict.dict")
exec "$bin/fuzz_$format" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "${limits[@]}" \
  -max_len="$max_len" -artifact_prefix="$artifacts/" "$@" "${inputs[@]}"
