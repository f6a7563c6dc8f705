#!/usr/bin/env python3
"""Packs the portable Windows release: quorix.exe, the speech library's DLLs, the pages, the
patch notes and the French read-me, all in one folder QUORIX of a ZIP archive.

The archive is reproducible: the same inputs give the same bytes (names sorted, every entry
dated from SOURCE_DATE_EPOCH, else from the last commit, else 1980-01-01, and marked as made on
Windows so that no Unix owner or mode travels with it).

Usage: scripts/make-windows-zip.py --program build/windows-release/app/quorix.exe \
           --out dist/quorix-windows-x64.zip
"""
import argparse
import os
import subprocess
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FOLDER = 'QUORIX'
# libvosk.dll and the three runtime DLLs it loads from its own folder.
VOSK_DLLS = ('libvosk.dll', 'libgcc_s_seh-1.dll', 'libstdc++-6.dll', 'libwinpthread-1.dll')
# The attributes that Windows' own archiver gives a file and a folder.
FILE_ATTRIBUTE_ARCHIVE = 0x20
FILE_ATTRIBUTE_DIRECTORY = 0x10


class PackError(Exception):
    pass


def release_time():
    """The date of every entry, as the format's (year, month, day, hour, minute, second)."""
    stamp = os.environ.get('SOURCE_DATE_EPOCH')
    if not stamp:
        try:
            stamp = subprocess.run(['git', '-C', str(ROOT), 'log', '-1', '--format=%ct'],
                                   capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            stamp = ''
    try:
        t = time.gmtime(int(stamp))
    except ValueError:
        return (1980, 1, 1, 0, 0, 0)
    # The format keeps even seconds and no year before 1980.
    if t.tm_year < 1980:
        return (1980, 1, 1, 0, 0, 0)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def windows_text(path):
    """A text for Notepad: UTF-8 with a byte-order mark (older Notepads read the ANSI code page
    without one) and CR LF line ends."""
    text = path.read_text(encoding='utf-8').replace('\r\n', '\n').replace('\n', '\r\n')
    return '\ufeff'.encode('utf-8') + text.encode('utf-8')


def release_files(program, vosk_dir, gui_dir, notes, readme):
    """The archive's files: name inside QUORIX/ -> bytes."""
    files = {}

    def take(name, source):
        if not source.is_file():
            raise PackError(f'fichier manquant : {source}')
        files[name] = source.read_bytes()

    take('quorix.exe', program)
    for dll in VOSK_DLLS:
        take(dll, vosk_dir / dll)
    take('patch_maj.txt', notes)
    if not (gui_dir / 'index.html').is_file():
        raise PackError(f'pages introuvables : {gui_dir / "index.html"}')
    for path in sorted(gui_dir.rglob('*')):
        relative = path.relative_to(gui_dir)
        # Editors' and tools' hidden files stay out.
        if any(part.startswith('.') for part in relative.parts) or not path.is_file():
            continue
        take('gui/' + relative.as_posix(), path)
    files['LISEZMOI.txt'] = windows_text(readme)
    return files


def write_zip(files, out, date_time):
    out.parent.mkdir(parents=True, exist_ok=True)
    names = sorted(files)
    folders = sorted({'/'.join(n.split('/')[:i]) for n in names for i in range(1, n.count('/') + 1)})
    entries = [(FOLDER + '/', None)] + [(f'{FOLDER}/{f}/', None) for f in folders]
    entries += [(f'{FOLDER}/{n}', files[n]) for n in names]
    # Written beside the target, then renamed: an archive cut short never takes its place.
    partial = out.with_name(out.name + '.part')
    with zipfile.ZipFile(partial, 'w') as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 0  # MS-DOS and Windows: the attributes below are theirs
            if data is None:
                info.external_attr = FILE_ATTRIBUTE_DIRECTORY
                archive.writestr(info, b'')
            else:
                info.external_attr = FILE_ATTRIBUTE_ARCHIVE
                info.compress_type = zipfile.ZIP_DEFLATED
                # zlib's default level: level 9 takes three times as long for 1 % less.
                archive.writestr(info, data, compresslevel=6)
    partial.replace(out)


def main(argv):
    parser = argparse.ArgumentParser(description='Makes the portable Windows release archive.')
    parser.add_argument('--program', required=True, type=Path, help='quorix.exe')
    parser.add_argument('--out', required=True, type=Path, help='the archive to write')
    parser.add_argument('--vosk-dir', type=Path, default=ROOT / 'third_party/vosk/win-x86_64')
    parser.add_argument('--gui', type=Path, default=ROOT / 'gui')
    parser.add_argument('--notes', type=Path, default=ROOT / 'patch_maj.txt')
    parser.add_argument('--readme', type=Path,
                        default=ROOT / 'scripts/windows-release/LISEZMOI.txt')
    args = parser.parse_args(argv)
    try:
        files = release_files(args.program, args.vosk_dir, args.gui, args.notes, args.readme)
        write_zip(files, args.out, release_time())
    except (PackError, OSError) as error:
        print(f'make-windows-zip : {error}', file=sys.stderr)
        return 1
    print(f'{args.out} : {len(files)} fichiers')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
