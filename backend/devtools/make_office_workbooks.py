#!/usr/bin/python3
"""Writes the office-program workbooks under backend/tests/data/sheets/ again.

Developer tool, never run by the build or the tests. It needs Debian's
libreoffice-calc, python3-uno and gnumeric packages and runs with the system
Python (/usr/bin/python3, which has the uno module):

    /usr/bin/python3 backend/devtools/make_office_workbooks.py backend/tests/data/sheets

LibreOffice, driven through its UNO bridge, writes the drawings_lo, errors_lo,
errors_plain_lo and numbers_lo workbooks; Gnumeric's ssconvert turns the small Gnumeric XML
sources below into drawings_gnm.ods and chart_first_gnm.xls/.xlsx. The files
carry creation dates, so a new run gives new bytes: update SOURCES.md with it.
"""

import base64
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from xml.sax.saxutils import escape, quoteattr


def tiny_png(rgb):
    """A 2x2 PNG of one colour."""
    raw = b"".join(b"\x00" + bytes(rgb) * 2 for _ in range(2))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


DRAWING_ROWS = [("Código", "Descrição", "Marca"), ("D-1", "Peça", "Acme"), ("D-2", "Junta", "Acme")]
ERROR_ROWS = [
    ("Código", "Descrição", "Marca", "Similares"),
    ("E-1", "Peça", "Acme", "=NA()"),
    ("=NA()", "Junta", "Acme", "X"),
    ("E-3", "=SQRT(-1)", "Acme", "=1/0"),
]
NUMBER_ROWS = [
    ("Código", "Descrição", "Marca"),
    (1e23, "um", "Acme"),
    (2.0**60, "dois", "Acme"),
    (12345678901234567890.0, "tres", "Acme"),
    (12345678901234567.0, "quatro", "Acme"),
    (0.1 + 0.2, "cinco", "Acme"),
    (1e-7, "seis", "Acme"),
    (-2.5e20, "sete", "Acme"),
]
CHART_ROWS = [("Código", "Descrição", "Marca", "Estoque"), ("G-1", "Peça", "Acme", 5), ("G-2", "Junta", "Acme", 7)]


# --- LibreOffice ------------------------------------------------------------------------


class LibreOffice:
    FILTERS = {"ods": "calc8", "xlsx": "Calc MS Excel 2007 XML", "xls": "MS Excel 97"}

    def __init__(self, work):
        import uno

        self.uno = uno
        self.work = work
        self.process = subprocess.Popen(
            [
                "soffice",
                "--headless",
                "--invisible",
                "--norestore",
                "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(work, "profile")),
                "--accept=pipe,name=office_workbooks;urp;",
            ]
        )
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(120):
            try:
                self.ctx = resolver.resolve("uno:pipe,name=office_workbooks;urp;StarOffice.ComponentContext")
                break
            except Exception:
                time.sleep(0.5)
        else:
            raise RuntimeError("LibreOffice did not answer on its pipe")
        self.smgr = self.ctx.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)
        # No thumbnail picture in the packages: it is most of an empty workbook's bytes.
        self.configure("/org.openoffice.Office.Common/Save/Document", "GenerateThumbnail", False)

    def configure(self, node, name, value):
        provider = self.smgr.createInstanceWithContext("com.sun.star.configuration.ConfigurationProvider", self.ctx)
        settings = provider.createInstanceWithArguments(
            "com.sun.star.configuration.ConfigurationUpdateAccess", (self.prop("nodepath", node),)
        )
        settings.setPropertyValue(name, value)
        settings.commitChanges()

    def prop(self, name, value):
        from com.sun.star.beans import PropertyValue

        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    def set_odf_version(self, version):
        # The ODF version of later saves: 10 is plain ODF 1.3, 0x7FFF the extended latest.
        self.configure("/org.openoffice.Office.Common/Save/ODF", "DefaultVersion", version)

    def new_sheet(self, rows):
        doc = self.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (self.prop("Hidden", True),))
        sheet = doc.Sheets.getByIndex(0)
        sheet.Name = "Produtos"
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                cell = sheet.getCellByPosition(c, r)
                if isinstance(value, str) and value.startswith("="):
                    cell.setFormula(value)
                elif isinstance(value, str):
                    cell.setString(value)
                else:
                    cell.setValue(value)
        return doc, sheet

    def save(self, doc, out_dir, stem, kinds):
        for kind in kinds:
            url = self.uno.systemPathToFileUrl(os.path.abspath(os.path.join(out_dir, stem + "." + kind)))
            doc.storeToURL(url, (self.prop("FilterName", self.FILTERS[kind]),))
        doc.close(True)

    def anchor_to_cell(self, doc, shape):
        # Setting the shape's Anchor property is not kept by the file writers; the
        # menu command is.
        controller = doc.getCurrentController()
        controller.select(shape)
        dispatcher = self.smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", self.ctx)
        dispatcher.executeDispatch(controller.Frame, ".uno:SetAnchorToCell", "", 0, ())

    def text_box(self, doc, sheet, col, row, text):
        from com.sun.star.awt import Size

        shape = doc.createInstance("com.sun.star.drawing.TextShape")
        sheet.DrawPage.add(shape)
        shape.setSize(Size(2500, 800))
        shape.setPosition(sheet.getCellByPosition(col, row).Position)
        shape.setString(text)
        self.anchor_to_cell(doc, shape)

    def photo(self, doc, sheet, col, row, png_path, dx):
        from com.sun.star.awt import Point, Size

        provider = self.smgr.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", self.ctx)
        graphic = provider.queryGraphic((self.prop("URL", self.uno.systemPathToFileUrl(png_path)),))
        shape = doc.createInstance("com.sun.star.drawing.GraphicObjectShape")
        sheet.DrawPage.add(shape)
        shape.Graphic = graphic
        shape.setSize(Size(400, 400))
        at = sheet.getCellByPosition(col, row).Position
        shape.setPosition(Point(at.X + dx, at.Y))
        self.anchor_to_cell(doc, shape)

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def write_libreoffice_workbooks(out_dir, work):
    office = LibreOffice(work)
    try:
        # A text box on the description D-1, one three rows below the data, two
        # photographs on the empty C8; all anchored to their cells.
        doc, sheet = office.new_sheet(DRAWING_ROWS)
        office.text_box(doc, sheet, 1, 1, "NOVO!")
        office.text_box(doc, sheet, 0, 5, "Promoção")
        for name, rgb, dx in (("red", (200, 0, 0), 0), ("blue", (0, 0, 200), 500)):
            path = os.path.join(work, name + ".png")
            with open(path, "wb") as f:
                f.write(tiny_png(rgb))
            office.photo(doc, sheet, 2, 7, path, dx)
        office.save(doc, out_dir, "drawings_lo", ["ods", "xlsx"])

        doc, _ = office.new_sheet(ERROR_ROWS)
        office.save(doc, out_dir, "errors_lo", ["ods", "xlsx"])

        doc, _ = office.new_sheet(NUMBER_ROWS)
        office.save(doc, out_dir, "numbers_lo", ["ods", "xlsx", "xls"])

        write_plain_odf_workbooks(office, out_dir)
    finally:
        office.close()


def write_plain_odf_workbooks(office, out_dir):
    # Saved as ODF 1.3 without the office program's extensions, an error cell is an
    # empty string value with the error's text only in its paragraph.
    office.set_odf_version(10)
    try:
        doc, _ = office.new_sheet(ERROR_ROWS)
        office.save(doc, out_dir, "errors_plain_lo", ["ods"])
    finally:
        office.set_odf_version(0x7FFF)


# --- Gnumeric ---------------------------------------------------------------------------


def gnumeric_cells(rows):
    cells = []
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            value_type = 60 if isinstance(value, str) else 40  # string, float
            cells.append(f'<gnm:Cell Row="{r}" Col="{c}" ValueType="{value_type}">{escape(str(value))}</gnm:Cell>')
    return "<gnm:Cells>" + "".join(cells) + "</gnm:Cells>"


def gnumeric_workbook(sheets, images=()):
    """sheets: (name, is_object_sheet, inner XML); images: (name, PNG bytes)."""
    index = "".join(
        f'<gnm:SheetName{" gnm:SheetType=" + quoteattr("object") if is_object else ""}>{escape(name)}</gnm:SheetName>'
        for name, is_object, _ in sheets
    )
    body = "".join(f"<gnm:Sheet><gnm:Name>{escape(name)}</gnm:Name>{inner}</gnm:Sheet>" for name, _, inner in sheets)
    pictures = "".join(
        f'<GOImage name="{name}" type="GOPixbuf" width="2" height="2" image-type="png">'
        f"{base64.b64encode(data).decode()}</GOImage>"
        for name, data in images
    )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
        f"<gnm:SheetNameIndex>{index}</gnm:SheetNameIndex><gnm:Sheets>{body}</gnm:Sheets>"
        + (f"<GODoc>{pictures}</GODoc>" if pictures else "")
        + "</gnm:Workbook>\n"
    )


def gnumeric_text_box(cell, text):
    return (
        f'<gnm:SheetObjectFilled ObjectBound="{cell}" AnchorMode="GNM_SO_ANCHOR_ONE_CELL" ObjectOffset="0 0 70 20" '
        f'Direction="17" Type="101" Label={quoteattr(text)}/>'
    )


def gnumeric_image(cell, name, dx):
    return (
        f'<gnm:SheetObjectImage ObjectBound="{cell}" AnchorMode="GNM_SO_ANCHOR_ONE_CELL" '
        f'ObjectOffset="{dx} 0 11 11" Direction="17"><Content image-type="png" name="{name}"/></gnm:SheetObjectImage>'
    )


# A column chart of Produtos!D2:D3 filling the chart sheet.
GNUMERIC_CHART = (
    '<gnm:SheetObjectGraph ObjectBound="A1:H20" ObjectOffset="0 0 0 0" Direction="17"><GogObject type="GogGraph">'
    '<GogObject role="Chart"><GogObject role="X-Axis"><property name="id">1</property></GogObject>'
    '<GogObject role="Y-Axis"><property name="id">1</property></GogObject>'
    '<GogObject role="Plot" type="GogBarColPlot"><property name="x-axis">1</property>'
    '<property name="y-axis">1</property><GogObject role="Series"><data>'
    '<dimension id="1" type="GnmGODataVector">Produtos!$D$2:$D$3</dimension></data></GogObject></GogObject>'
    "</GogObject></GogObject></gnm:SheetObjectGraph>"
)

SSCONVERT_EXPORTERS = {
    "ods": "Gnumeric_OpenCalc:openoffice",
    "xls": "Gnumeric_Excel:excel_biff8",
    "xlsx": "Gnumeric_Excel:xlsx",
}


def ssconvert(source_xml, out_dir, stem, kinds, work):
    source = os.path.join(work, stem + ".gnumeric")
    with open(source, "w", encoding="utf-8") as f:
        f.write(source_xml)
    for kind in kinds:
        target = os.path.join(out_dir, stem + "." + kind)
        subprocess.run(["ssconvert", "-T", SSCONVERT_EXPORTERS[kind], source, target], check=True)


def write_gnumeric_workbooks(out_dir, work):
    objects = (
        "<gnm:Objects>"
        + gnumeric_text_box("B2", "NOVO!")
        + gnumeric_text_box("A6", "Promoção")
        + gnumeric_image("C8", "red", 0)
        + gnumeric_image("C8", "blue", 14)
        + "</gnm:Objects>"
    )
    images = [("red", tiny_png((200, 0, 0))), ("blue", tiny_png((0, 0, 200)))]
    drawings = gnumeric_workbook([("Produtos", False, gnumeric_cells(DRAWING_ROWS) + objects)], images)
    ssconvert(drawings, out_dir, "drawings_gnm", ["ods"], work)

    chart_first = gnumeric_workbook(
        [
            ("Gráfico", True, "<gnm:Objects>" + GNUMERIC_CHART + "</gnm:Objects>"),
            ("Produtos", False, gnumeric_cells(CHART_ROWS)),
        ]
    )
    ssconvert(chart_first, out_dir, "chart_first_gnm", ["xls", "xlsx"], work)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_office_workbooks.py OUTPUT_FOLDER")
    out_dir = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="office-workbooks-") as work:
        write_libreoffice_workbooks(out_dir, work)
        write_gnumeric_workbooks(out_dir, work)


if __name__ == "__main__":
    main()
