#!/usr/bin/python3
"""Writes the fuzz campaign's seed corpus: small subsets of Debian's fonts.

Usage: fuzz/make_seeds.py OUT_DIR

Each seed keeps only the glyphs of the code points the fuzz target draws (and
the components they are built from), with the tables stb_truetype reads:
TrueType and CFF outlines, format 4 and 12 code point maps, kern and GPOS
pairs, hinted and unhinted glyphs. Small inputs keep every mutation cheap.
Needs python3-fonttools (Debian).
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

DEJAVU = "/usr/share/fonts/truetype/dejavu"
TEXGYRE = "/usr/share/texmf/fonts/opentype/public/tex-gyre"
IPA = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"

# The fuzz target's code points: keep in step with fuzz_codes in font_fuzz.cpp.
CODES = [ord("A"), ord("V"), ord("g"), 0xE9, ord(" "), 0x4E00, 0x222B, 0x1D44E]

# (seed name, font, keep hinting, extra options)
SEEDS = [
    ("dejavu-sans", f"{DEJAVU}/DejaVuSans.ttf", False, {}),
    ("dejavu-sans-kern", f"{DEJAVU}/DejaVuSans.ttf", False, {"legacy_kern": True, "drop": ["GPOS"]}),
    ("dejavu-sans-hinted", f"{DEJAVU}/DejaVuSans.ttf", True, {}),
    ("dejavu-mono-bold", f"{DEJAVU}/DejaVuSansMono-Bold.ttf", False, {}),
    ("dejavu-serif-italic", f"{DEJAVU}/DejaVuSerif-Italic.ttf", False, {}),
    ("dejavu-math", f"{DEJAVU}/DejaVuMathTeXGyre.ttf", False, {}),
    ("texgyre-cursor", f"{TEXGYRE}/texgyrecursor-regular.otf", False, {}),
    ("texgyre-pagella-bold", f"{TEXGYRE}/texgyrepagella-bold.otf", False, {}),
    ("texgyre-heros-flat", f"{TEXGYRE}/texgyreheros-regular.otf", False, {"desubroutinize": True}),
    ("ipa-gothic", IPA, False, {}),
]


# The Debian package of each font above (tools/install-deps.sh installs them).
PACKAGES = {
    f"{DEJAVU}/DejaVuSans.ttf": "fonts-dejavu-core",
    f"{DEJAVU}/DejaVuSansMono-Bold.ttf": "fonts-dejavu-core",
    f"{DEJAVU}/DejaVuSerif-Italic.ttf": "fonts-dejavu-extra",
    f"{DEJAVU}/DejaVuMathTeXGyre.ttf": "fonts-dejavu-extra",
    f"{TEXGYRE}/texgyrecursor-regular.otf": "fonts-texgyre",
    f"{TEXGYRE}/texgyrepagella-bold.otf": "fonts-texgyre",
    f"{TEXGYRE}/texgyreheros-regular.otf": "fonts-texgyre",
    IPA: "fonts-ipafont-gothic",
}


def make(name, path, hinting, extra, out_dir):
    opts = subset.Options()
    opts.hinting = hinting
    opts.layout_features = ["kern"]
    opts.name_IDs = []
    opts.notdef_outline = True
    opts.drop_tables += ["GSUB", "GDEF", "MATH", "FFTM", "vhea", "vmtx", "name", "post", "gasp"]
    opts.desubroutinize = extra.get("desubroutinize", False)
    opts.legacy_kern = extra.get("legacy_kern", False)
    opts.drop_tables += extra.get("drop", [])
    font = TTFont(path)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=CODES)
    sub.subset(font)
    target = os.path.join(out_dir, name + (".otf" if "CFF " in font else ".ttf"))
    font.save(target)
    return target, os.path.getsize(target)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    missing = sorted({PACKAGES[path] for _, path, _, _ in SEEDS if not os.path.isfile(path)})
    if missing:
        sys.exit(f"make_seeds.py: fonts missing; install them with: apt-get install {' '.join(missing)}")
    os.makedirs(out_dir, exist_ok=True)
    made = {}
    for name, path, hinting, extra in SEEDS:
        target, size = make(name, path, hinting, extra, out_dir)
        made[name] = target
        print(f"{target}: {size} bytes")
    # A collection of two faces: the target loads the first.
    ttc = TTCollection()
    ttc.fonts = [TTFont(made["dejavu-mono-bold"]), TTFont(made["ipa-gothic"])]
    target = os.path.join(out_dir, "collection.ttc")
    ttc.save(target)
    print(f"{target}: {os.path.getsize(target)} bytes")


if __name__ == "__main__":
    main()
