#!/usr/bin/env python3
"""Picture quality per bit: trelvane-cli against the ffmpeg command line's defaults.

For each encoder family, one profile converts a clean and a noisy camera-like 30 s source
twice: by trelvane-cli, and by the command --dry-run prints with the encoder's tuning (every
"-name:v value" option the codec table adds) taken out, which is what the ffmpeg tool does
for that profile by itself. Both outputs are compared with the same reference: the source
through the printed command's own filter chain (scaled, padded, at the output's rate).
Printed: the video bit rate against the profile's, PSNR, SSIM and the processor time
(user + system) of each conversion, as a Markdown table.

    bench/quality_bench.py [build/Trelvane] [work folder]

QUALITY_BENCH_PROFILES="Nokia 6600,WMV Video" runs those profiles' rows only.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/Trelvane")
WORK = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="quality_bench.")
SECONDS = 30

# family, profile, extra trelvane-cli options, the profile's video bit rate (kbit/s)
CASES = [
    ("MPEG-4 part 2 (Simple Profile)", "Nokia N95", [], 384),
    ("MPEG-4 part 2 in AVI (DivX tag)", "AVI DivX Video", ["--size", "320x240", "--vbitrate", "384"], 384),
    ("XviD", "AVI XviD Video", ["--size", "320x240", "--vbitrate", "384"], 384),
    ("H.263 (3GP)", "Nokia 6600", [], 96),
    ("FLV1 (Sorenson)", "FLV Flash Video", [], 384),
    ("WMV 8", "WMV Video", ["--size", "320x240", "--vbitrate", "384"], 384),
    ("MPEG-1", "MPEG-1 Video", [], 1150),
    ("MPEG-2", "MPEG-2 Video", ["--size", "352x288", "--vbitrate", "1000"], 1000),
    ("RealVideo 1", "RM 10 Video", [], 384),
]


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def timed(args):
    """Runs a program; its children's user + system seconds."""
    before = os.times()
    subprocess.run(args, check=True, capture_output=True)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


def make_sources():
    sources = {}
    for name, extra in (("clean", ""), ("noisy", ",noise=alls=6:allf=t+u")):
        path = os.path.join(WORK, name + ".mkv")
        if not os.path.exists(path):
            run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 f"testsrc2=s=640x480:r=25:d={SECONDS}{extra}", "-f", "lavfi", "-i",
                 f"sine=f=440:d={SECONDS}", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "6",
                 "-c:a", "pcm_s16le", path])
        sources[name] = path
    return sources


def video_kbps(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "packet=size", "-of", "csv=p=0", path]).stdout
    return sum(int(x) for x in out.split() if x.strip().isdigit()) * 8 / SECONDS / 1000


def quality(path, reference):
    # Both pictures renumbered on one clock, so the metrics pair the same pictures.
    chain = ("[0:v]settb=AVTB,setpts=N*40000,split[a][b];[1:v]settb=AVTB,setpts=N*40000,"
             "split[c][d];[a][c]psnr;[b][d]ssim")
    err = subprocess.run(["ffmpeg", "-nostdin", "-i", path, "-i", reference, "-lavfi", chain,
                          "-f", "null", "-"], capture_output=True, text=True).stderr
    psnr = re.search(r"PSNR .*average:([0-9.]+|inf)", err)
    ssim = re.search(r"SSIM .*All:([0-9.]+)", err)
    return float(psnr.group(1)) if psnr else 0.0, float(ssim.group(1)) if ssim else 0.0


def defaults_command(words):
    """The printed command without the table's "-name:v value" tuning."""
    out, i = [], 0
    while i < len(words):
        if re.fullmatch(r"-[a-z0-9_-]+:v", words[i]) and words[i] not in ("-c:v", "-b:v"):
            i += 2
            continue
        out.append(words[i])
        i += 1
    return out


def main():
    os.makedirs(WORK, exist_ok=True)
    sources = make_sources()
    home = os.path.join(WORK, "home")
    os.makedirs(home, exist_ok=True)
    cli = os.path.join(PROGRAM, "trelvane-cli")
    print("| family | profile (video kbit/s) | source | encoder settings | video kbit/s | PSNR dB | SSIM | CPU s |")
    print("|---|---|---|---|---|---|---|---|")
    only = [p for p in os.environ.get("QUALITY_BENCH_PROFILES", "").split(",") if p]
    for n, (family, profile, options, kbps) in enumerate(CASES):
        if only and profile not in only:
            continue
        for source_name, source in sources.items():
            out = os.path.join(WORK, f"{n}-{source_name}")
            os.makedirs(out, exist_ok=True)
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))
            args = [cli, "--home", home, "-o", out, "-p", profile] + options
            dry = run(args + ["--dry-run", source]).stdout.splitlines()
            ours, command = dry[0], shlex.split(dry[1])
            ext = os.path.splitext(ours)[1]
            # The reference: the source through the command's own picture chain.
            vf = command[command.index("-vf") + 1]
            reference = os.path.join(out, "reference.nut")
            run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-an", "-vf", vf,
                 "-c:v", "rawvideo", "-pix_fmt", "yuv420p", reference])
            cpu_ours = timed(args + [source])
            theirs = os.path.join(out, "defaults" + ext)
            plain = defaults_command(command)
            plain[-1] = theirs
            cpu_theirs = timed(plain)
            for label, path, cpu in (("ffmpeg defaults", theirs, cpu_theirs),
                                     ("Trelvane", ours, cpu_ours)):
                rate = video_kbps(path)
                psnr, ssim = quality(path, reference)
                print(f"| {family} | {profile} ({kbps}) | {source_name} | {label} | "
                      f"{rate:.0f} ({(rate / kbps - 1) * 100:+.1f} %) | {psnr:.2f} | {ssim:.4f} | "
                      f"{cpu:.2f} |", flush=True)
            os.remove(reference)


if __name__ == "__main__":
    main()
