#!/usr/bin/env bash
# Makes the small audio files the audio-layer tests decode. Run from anywhere; writes into
# tests/audio/fixtures/ beside this script. Needs sox, lame, oggenc and flac.
# Directories, FIFOs and WAV variants of other sample formats are made by the tests themselves.
set -euo pipefail
cd "$(dirname "$0")/fixtures"

# The reference: one second of stereo, a different tone on each side so that swapped or
# shifted channels show, plus a little noise so that lossy codecs have something to chew on.
sox -n -r 44100 -b 16 -c 2 stereo.wav synth 1.0 sine 440 sine 660 remix 1 2 vol 0.5 \
    dither -s
sox -n -r 44100 -b 16 -c 2 noise.wav synth 1.0 whitenoise vol 0.3
sox -m stereo.wav noise.wav -b 16 source.wav
rm stereo.wav noise.wav
mv source.wav stereo.wav

# Short files with other channel counts.
sox -n -r 22050 -b 16 -c 1 mono.wav synth 0.1 sine 1000 vol 0.5
sox -n -r 48000 -b 16 -c 6 six.wav synth 0.05 sine 300 sine 400 sine 500 sine 600 sine 700 \
    sine 800 vol 0.3

# MP3: constant bit rate with the encoder's delay tag, without it, and variable bit rate
# without a Xing header.
lame --quiet -b 128 --tt "MP3 Title" --ta "MP3 Artist" --tl "MP3 Album" --tg "Rock" \
    --ty 2001 --add-id3v2 stereo.wav cbr_tag.mp3
lame --quiet -b 128 -t stereo.wav cbr_notag.mp3
lame --quiet -V 4 -t stereo.wav vbr_notag.mp3
# A file cut off inside the first frame: nothing in it decodes.
head -c 300 cbr_notag.mp3 > truncated.mp3

oggenc --quiet -q 4 -t "Ogg Title" -a "Ogg Artist" -l "Ogg Album" -G "Jazz" -d 2003 \
    -o vorbis.ogg stereo.wav

flac --silent -f -T "TITLE=夜明けのうた" -T "ARTIST=FLAC Artist" -T "ALBUM=FLAC Album" \
    -T "GENRE=Folk" -T "DATE=2004" -o tagged.flac stereo.wav
# Written to a pipe, the encoder cannot go back to record the length in the header.
sox stereo.wav -t raw - | flac --silent --force-raw-format --endian=little --sign=signed \
    --channels=2 --bps=16 --sample-rate=44100 -c - | cat > nolength.flac

printf 'This is a plain text file, not audio.\n' > text.txt
: > empty.wav
ls -l
