#!/usr/bin/python3
"""Writes fuzz/cmap_seed/: a ToUnicode CMap with every kind of mapping, a small CMap resource with
codespace, cidrange, cidchar, notdef and usecmap, the head of a cidToUnicode table, and three
predefined CMaps of Debian's poppler-data (one- and two-byte Shift-JIS, a vertical CMap that uses
another). Run from anywhere: fuzz/make_cmap_seeds.py
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, 'cmap_seed')
POPPLER = '/usr/share/poppler'

SEEDS = {
    'tounicode.txt':
        '/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n'
        '1 begincodespacerange <0000> <FFFF> endcodespacerange\n'
        '3 beginbfrange\n<0041> <0043> <0061>\n<0010> <0012> [<0058> <00660069> /Euro]\n'
        '<0030> <0031> <D835DC00>\nendbfrange\n'
        '2 beginbfchar\n<0001> <0041>\n<0002> /eacute\nendbfchar\nendcmap end end\n',
    'resource.txt':
        '/Parent usecmap /CMapName /Mixed def /WMode 1 def\n'
        '2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n'
        '1 beginnotdefrange <00> <1f> 1 endnotdefrange\n'
        '2 begincidrange <20> <7e> 231 <8140> <817e> 633 endcidrange\n'
        '1 begincidchar <8141> 9000 endcidchar\n',
}

shutil.rmtree(FOLDER, ignore_errors=True)
os.makedirs(FOLDER)
for name, text in SEEDS.items():
    with open(os.path.join(FOLDER, name), 'w') as out:
        out.write(text)
with open(os.path.join(POPPLER, 'cidToUnicode', 'Adobe-Japan1')) as source:
    head = ''.join(source.readline() for _ in range(64))
with open(os.path.join(FOLDER, 'cidtounicode-japan1-head.txt'), 'w') as out:
    out.write(head)
for name in ('90ms-RKSJ-H', '90ms-RKSJ-V', 'EUC-H'):
    shutil.copy(os.path.join(POPPLER, 'cMap', 'Adobe-Japan1', name), os.path.join(FOLDER, name))
