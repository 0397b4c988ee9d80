#!/usr/bin/env python3
"""Writes the workbook targets' seeds in the description form of workbook_input.h.

Each seed is a small workbook whose parts reach a corner of the readers that the
office-written sample files do not: the _xHHHH_ escapes, a text past one cell's
bound, one attribute given twice under two prefixes, a colon in a processing
instruction's target, the paragraph spaces, tabs and line breaks of an ods, and
repeat counts (nesting, declarations, tags, records, strings, repeats) for the
fuzzer to grow. Usage: workbook_seeds.py OUT_DIR (seeds go to OUT_DIR/<target>/).
"""
import pathlib
import struct
import sys

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
# Past the readers' bound of one cell's text (1 MiB).
PAST_CELL_BOUND = (1 << 20) + 1


def description(parts):
    """The description of a package: each (name, bytes) part under its heading."""
    out = b"#parts\n"
    for number, (name, data) in enumerate(parts):
        out += (b"\n" if number else b"") + b"== " + name.encode() + b"\n" + data
    return out


def relationships(*kinds):
    rels = "".join(
        f'<Relationship Id="rId{n}" Type="{REL_TYPE}{kind}" Target="{target}"/>'
        for n, (kind, target) in enumerate(kinds, 1))
    return f'<Relationships xmlns="{REL_NS}">{rels}</Relationships>'.encode()


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'


HEADER_ROW = '<row r="1">' + inline("A1", "Código") + inline("B1", "Descrição") + "</row>"


def xlsx(rows, shared=None, root_attributes=""):
    """An xlsx of one sheet whose sheetData holds the header row and `rows`."""
    sheet = f'<worksheet xmlns="{MAIN_NS}"{root_attributes}><sheetData>{HEADER_ROW}{rows}</sheetData></worksheet>'
    parts = [
        ("_rels/.rels", relationships(("officeDocument", "xl/workbook.xml"))),
        ("xl/workbook.xml", (f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_TYPE[:-1]}"><sheets>'
                             '<sheet name="Produtos" sheetId="1" r:id="rId1"/></sheets></workbook>').encode()),
        ("xl/_rels/workbook.xml.rels",
         relationships(("worksheet", "worksheets/sheet1.xml"), ("sharedStrings", "sharedStrings.xml"))),
        ("xl/worksheets/sheet1.xml", sheet.encode()),
    ]
    if shared is not None:
        parts.append(("xl/sharedStrings.xml", f'<sst xmlns="{MAIN_NS}">{shared}</sst>'.encode()))
    return description(parts)


XLSX_SEEDS = {
    # Escapes: plain, a surrogate pair, a lone surrogate, malformed ones, in every kind of text.
    "escapes": xlsx('<row r="2">' + inline("A2", "C_x0041__x000D_") + inline("B2", "_xD83D__xDE00_ _xD800_ _x12_ _xZZZZ_") +
                    '<c r="C2" t="s"><v>0</v></c><c r="D2" t="str"><v>_x0009_f</v></c></row>',
                    shared="<si><t>_x005F_x0041_</t></si><si><r><t>_xD83D_</t></r><r><t>_xDE00_</t></r></si>"),
    "cell-bound-inline": xlsx('<row r="2">' + inline("A2", "C1") + inline("B2", f"{{{PAST_CELL_BOUND}*x}}") + "</row>"),
    "cell-bound-shared": xlsx('<row r="2"><c r="A2" t="s"><v>0</v></c></row>',
                              shared=f"<si><t>{{{PAST_CELL_BOUND}*y}}</t></si>"),
    "cell-bound-value": xlsx(f'<row r="2"><c r="A2"><v>{{{PAST_CELL_BOUND}*9}}</v></c></row>'),
    "duplicate-attribute": xlsx('<row r="2" xmlns:a="urn:same" xmlns:b="urn:same" a:n="1" b:n="2">'
                                + inline("A2", "C1") + "</row>"),
    "instruction-colon": xlsx('<?a:b data?><row r="2">' + inline("A2", "C1") + "</row><?ok data?>"),
    "deep": xlsx('<row r="2">' + inline("A2", "C1") + "</row>{300*<x>}{300*</x>}"),
    # Repeats do not nest: the elements are written out, their long parts repeated.
    "namespaces": xlsx(40 * '<x xmlns:p="urn:{1000*u}">' + "{40*</x>}", root_attributes=' xmlns:q="urn:q"'),
    "prefixes": xlsx("{2000*<q:x/>}{1000*<q:y q:a=\"1\"/>}", root_attributes=" ".join(
        [""] + [f'xmlns:p{k}="urn:p{k}"' for k in range(200)] + ['xmlns:q="urn:q"'])),
    "long-tags": xlsx(20 * '<x a="{70000*v}"/>'),
    "long-reference": xlsx('<row r="2"><c r="{100*A}1" t="inlineStr"><is><t>x</t></is></c></row>'),
    "many-cells": xlsx('<row r="2">{5000*<c t="inlineStr"><is><t>x</t></is></c>}</row>{3000*<row><c><v>1</v></c></row>}'),
}

ODS_HEAD = ('<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>'
            '<table:table table:name="Produtos">')
ODS_TAIL = "</table:table></office:spreadsheet></office:body></office:document-content>"


def ods_cell(inner, attributes=' office:value-type="string"'):
    return f"<table:table-cell{attributes}>{inner}</table:table-cell>"


def ods(rows):
    header = "<table:table-row>" + ods_cell("<text:p>Código</text:p>") + ods_cell("<text:p>Descrição</text:p>") + \
        "</table:table-row>"
    return description([
        ("mimetype", b"application/vnd.oasis.opendocument.spreadsheet"),
        ("content.xml", (ODS_HEAD + header + rows + ODS_TAIL).encode()),
    ])


ODS_SEEDS = {
    "spaces-tabs-breaks": ods(
        "<table:table-row>" + ods_cell("<text:p>C<text:s/>1</text:p>") +
        ods_cell('<text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d<text:span>e<text:s text:c="2000"/>'
                 "</text:span></text:p><text:p>f<text:tab/></text:p>") + "</table:table-row>"),
    "cell-bound": ods("<table:table-row>" + ods_cell(f"<text:p>{{{PAST_CELL_BOUND}*x}}</text:p>") + "</table:table-row>"),
    "cell-bound-spaces": ods("<table:table-row>" + ods_cell('<text:p>{1100*<text:s text:c="1000"/>}</text:p>') +
                             "</table:table-row>"),
    "repeats": ods('<table:table-row table:number-rows-repeated="3">' +
                   ods_cell("<text:p>x</text:p>", ' table:number-columns-repeated="5" office:value-type="string"') +
                   '</table:table-row><table:table-row table:number-rows-repeated="1048570">' +
                   ods_cell("", ' table:number-columns-repeated="16384"') + "</table:table-row>"),
    "deep": ods("<table:table-row>" + ods_cell("<text:p>C1</text:p>") + "</table:table-row>{300*<x>}{300*</x>}"),
    "string-value": ods("<table:table-row>" + ods_cell("", ' office:value-type="string" office:string-value="'
                                                          "{32767*&#x10FFFF;}\"") + "</table:table-row>"),
}


def record(kind, body=b"", size=None):
    """A binary record: its type and size in 7-bit groups, then the body."""
    head = bytes([kind]) if kind < 0x80 else bytes([(kind & 0x7F) | 0x80, kind >> 7])
    size = len(body) if size is None else size
    while True:
        group, size = size & 0x7F, size >> 7
        head += bytes([group | (0x80 if size else 0)])
        if not size:
            return head + body


def wide(text):
    return struct.pack("<I", len(text)) + text.encode("utf-16-le")


def text_cell(col, text):
    return record(6, struct.pack("<II", col, 0) + wide(text))


def xlsb(sheet, shared=None):
    rels = [("worksheet", "worksheets/sheet1.bin"), ("sharedStrings", "sharedStrings.bin")]
    parts = [
        ("_rels/.rels", relationships(("officeDocument", "xl/workbook.bin"))),
        ("xl/workbook.bin", record(156, struct.pack("<II", 0, 1) + wide("rId1") + wide("Produtos"))),
        ("xl/_rels/workbook.bin.rels", relationships(*rels)),
        ("xl/worksheets/sheet1.bin",
         record(0, struct.pack("<I", 0)) + text_cell(0, "Codigo") + text_cell(1, "Descricao") + sheet),
    ]
    if shared is not None:
        parts.append(("xl/sharedStrings.bin", shared))
    return description(parts)


def sst_item(text):
    return record(19, b"\x00" + wide(text))


XLSB_SEEDS = {
    # A text record whose units come from a repeat, its size given in the header.
    "cell-bound": xlsb(record(0, struct.pack("<I", 1)) + record(6, size=12 + 2 * PAST_CELL_BOUND) +
                       struct.pack("<III", 0, 0, PAST_CELL_BOUND) + b"{%d*A\x00}" % PAST_CELL_BOUND),
    "unused-records": xlsb(record(0, struct.pack("<I", 1)) + text_cell(0, "C1") +
                           3 * (record(2047, size=1 << 20) + b"{%d*\x00}" % (1 << 20))),
    "shared-strings": xlsb(record(0, struct.pack("<I", 1)) + record(7, struct.pack("<III", 0, 0, 2)),
                           shared=sst_item("Codigo") + sst_item("Descricao") + b"{2000*" + sst_item("") + b"}"),
}

COMPOUND_HEADER = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6))
XLS_SEEDS = {
    "bad-sector-size": description([("file", b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) +
                                     struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 16, 6) + b"{4000*\x00}")]),
    "zeros-after-header": description([("file", COMPOUND_HEADER + b"{100000*\x00}")]),
}


def main(out_dir):
    out = pathlib.Path(out_dir)
    for target, seeds in (("xlsx", XLSX_SEEDS), ("ods", ODS_SEEDS), ("xlsb", XLSB_SEEDS), ("xls", XLS_SEEDS)):
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("*"):
            old.unlink()
        for name, data in seeds.items():
            (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
