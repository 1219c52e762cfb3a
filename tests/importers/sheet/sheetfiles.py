#!/usr/bin/python3
"""Writes the spreadsheets the sheet import is tested on into a folder, each
by the program people make such files with: openpyxl (.xlsx), xlwt (.xls),
odfpy (.ods), plain Python for CSV text; and the hostile ones (a zip bomb, a
cell of 10 MB, a million columns, a million formatted empty rows) crafted
cheaply with zipfile and zlib.

    sheetfiles.py OUTDIR [good|bad|libreoffice]

"libreoffice" has LibreOffice's headless converter write a school's list
(made by odfpy) again as .xls, .xlsx and .ods, under OUTDIR/lo; it fails when
LibreOffice is not there.
"""
import datetime
import os
import shutil
import struct
import subprocess
import tempfile
import sys
import zipfile
import zlib

out = sys.argv[1]
which = sys.argv[2] if len(sys.argv) > 2 else "good"
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


# Identity numbers with their right check character.
def id18(first17):
    w = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    return first17 + "10X98765432"[sum(int(c) * k for c, k in zip(first17, w)) % 11]


ID_A = id18("11010519900101123")  # a man born 1990-01-01
ID_B = id18("32010219850315002")  # a woman born 1985-03-15
ID_C = id18("44030619920720351")  # a man born 1992-07-20

TITLES = ["姓名", "性别", "出生日期", "身份证号码", "联系电话", "手机号码", "家庭住址", "邮编", "学历", "毕业院校",
          "备注", "是否自备资料", "参加班次"]


def good():
    import openpyxl
    from openpyxl.styles import Font

    # -- students.xlsx: a merged title above the titles, an empty row, a hidden
    # sheet before the students, a second visible sheet after them.
    wb = openpyxl.Workbook()
    notes = wb.active
    notes.title = "说明"
    notes.sheet_state = "hidden"
    notes.append(["这一页是说明，不是学员"])
    ws = wb.create_sheet("学员名单")
    ws.append(["2024年春季电脑班学员名单"])
    ws.merge_cells("A1:M1")
    ws["A1"].font = Font(bold=True, size=16)
    ws.append(["制表：教务处"])
    ws.append(TITLES)
    ws.append(["张三", "男", datetime.date(1990, 1, 1), ID_A, "13800138000", 13912345678, "人民路１２号", 210000, "高中",
               "市第一中学", "老学员", "是", "电脑1期班"])
    ws.append([])
    ws.append(["李　四", "女", "1985/03/15", ID_B, "０２５８６６１２３４５", None, "解放路8号", "210008", "本科",
               "师范大学", None, "否", "电脑1期班"])
    ws.append(["王五", None, 33805, int(ID_C), "13700000000", None, None, None, None, None, None, None, None])
    ws.append(["赵六", "男", "2001年3月5日", "1.10105E+17", "13600000000"])
    ws.append(["钱七", "女", "20010305", ID_A, None])
    ws.append([None, None, None, None, None])
    ws.append(["孙八", "男", "1990年3月", None, "13500000000", None, None, None, None, None, None, None, "不存在的班"])
    other = wb.create_sheet("去年")
    other.append(["姓名", "电话"])
    other.append(["周九", "13400000000"])
    wb.save(path("students.xlsx"))
    shutil.copy(path("students.xlsx"), path("renamed.xls"))  # a workbook under an .xls name

    # -- cover.xlsx: the first sheet is an empty cover, the students follow.
    wb = openpyxl.Workbook()
    wb.active.title = "封面"
    names = wb.create_sheet("名单")
    names.append(["姓名", "电话"])
    names.append(["张三", "13800138000"])
    wb.save(path("cover.xlsx"))

    # -- merged.xlsx: a class written once, merged down the rows of its students.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["姓名", "联系电话", "班次"])
    ws.append(["张三", "13800138000", "电脑1期班"])
    ws.append(["李四", "13900139000", None])
    ws.append(["王五", "13700137000", None])
    ws.append(["赵六", "13600136000", "会计2期班"])
    ws.merge_cells("C2:C4")
    wb.save(path("merged.xlsx"))

    # -- digits.xlsx: numbers written out in all their digits, as some
    # programs write them: one 18-digit number alone (exact), and two that
    # differ in their last digits (a double cannot tell them apart).
    package("digits.xlsx", HEAD + ('<row r="1"><c r="A1"><v>%s</v></c></row>'
                                   '<row r="2"><c r="A2"><v>320102198503150012</v></c></row>'
                                   '<row r="3"><c r="A3"><v>320102198503150014</v></c></row>' % ID_A).encode() + TAIL)

    # -- students.xls by xlwt: numbers are doubles in BIFF, so an 18-digit
    # number loses its last digits as it would in Excel.
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sh = book.add_sheet("学员")
    dates = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for c, t in enumerate(["姓名", "性别", "出生年月", "身份证号", "电话", "班次"]):
        sh.write(0, c, t)
    rows = [["张三", "男", datetime.date(1990, 1, 1), ID_A, "13800138000", "电脑1期班"],
            ["王五", "男", 33805, int(ID_C), 13700000000, "电脑1期班"],
            ["李四", "女", "1985.3.15", ID_B, "025-86612345", "电脑1期班"]]
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            if isinstance(v, datetime.date):
                sh.write(r, c, v, dates)
            else:
                sh.write(r, c, v)
    book.add_sheet("空表")
    book.save(path("students.xls"))

    # -- students.ods by odfpy: a hidden table first, formulas with their
    # stored values, a date cell, an 18-digit number written out in full
    # and one written as Excel keeps it.
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.style import Style, TableProperties
    from odf.table import Table, TableRow, TableCell
    from odf.text import P
    doc = OpenDocumentSpreadsheet()
    hidden = Style(name="hid", family="table")
    hidden.addElement(TableProperties(display="false"))
    doc.automaticstyles.addElement(hidden)

    def add_row(table, values):
        tr = TableRow()
        for v in values:
            if v is None:
                tc = TableCell()
            elif isinstance(v, tuple):
                kind, val, shown = v
                if kind == "float":
                    tc = TableCell(valuetype="float", value=val)
                elif kind == "date":
                    tc = TableCell(valuetype="date", datevalue=val)
                else:  # a formula and the value it last gave
                    tc = TableCell(valuetype="string", stringvalue=val, formula=kind)
                tc.addElement(P(text=shown))
            else:
                tc = TableCell(valuetype="string")
                tc.addElement(P(text=v))
            tr.addElement(tc)
        table.addElement(tr)

    t0 = Table(name="旧表", stylename=hidden)
    add_row(t0, ["不要读这一页"])
    doc.spreadsheet.addElement(t0)
    t1 = Table(name="学员")
    add_row(t1, ["名字", "身份证", "生日", "电话", "班次"])
    add_row(t1, ["张三", ("float", ID_A, "1.10105E+17"), ("date", "1990-01-01", "1990-01-01"),
                 ("of:=\"138\"&\"00138000\"", "13800138000", "13800138000"), "电脑1期班"])
    add_row(t1, ["王五", ("float", "4.40306199207204E+17", "4.40306E+17"), None, "13700000000", "电脑1期班"])
    doc.spreadsheet.addElement(t1)
    doc.save(path("students.ods"))

    # -- CSV text as staff save it: UTF-8, UTF-8 with its mark, GBK, and GBK
    # whose bytes happen to be UTF-8 as well (the encoding cannot be told).
    text = "姓名,性别,出生日期,身份证号码,联系电话,班次\n" \
           "张三,男,1990-1-1,%s,13800138000,电脑1期班\n" \
           "李四,女,1985.3.15,%s,\"025 8661 2345\",电脑1期班\n" % (ID_A, ID_B)
    open(path("utf8.csv"), "wb").write(text.encode("utf-8"))
    open(path("utf8bom.csv"), "wb").write(b"\xef\xbb\xbf" + text.encode("utf-8"))
    open(path("gbk.csv"), "wb").write(text.encode("gbk"))
    both = []
    for cp in range(0x4E00, 0x9FA6):
        try:
            b = chr(cp).encode("gb2312")
        except UnicodeEncodeError:
            continue
        if 0xC2 <= b[0] <= 0xD7 and 0xA1 <= b[1] <= 0xBF:
            both.append(chr(cp))
    name = "".join(both[:2])
    amb = ("%s,%s\n%s,%s\n" % (name, "".join(both[2:4]), "".join(both[4:6]), "".join(both[6:8]))).encode("gbk")
    amb.decode("utf-8")  # both readings are clean
    open(path("ambiguous.csv"), "wb").write(amb)
    open(path("ambiguous.txt"), "w", encoding="utf-8").write(amb.decode("gbk"))

    school_list()


# A school's list: 班次 written once and merged down the rows of its class
# (four rows, then two), 备注 a formula that gives text, 序号 formulas that
# give numbers, and beside the students a hidden sheet of choices and a
# sheet of those who left.
SCHOOL_TITLES = ["姓名", "联系电话", "班次", "是否自备资料", "备注", "序号"]
SCHOOL_ROWS = [["张一", "13800000001", "电脑1期班", "是", "老学员"],
               ["李二", "13800000002", None, "否", None],
               ["刘三", "13800000003", None, "是", "插班"],
               ["陈四", "13800000004", None, "否", None],
               ["杨五", "13800000005", "会计2期班", "是", None],
               ["黄六", "13800000006", None, "否", "补缴"]]
SCHOOL_MERGES = [(1, 4, 2), (5, 2, 2)]  # first row, rows, column
REFERRED = (2, 4, "推荐人：张一")  # row, column and the text its formula gives


def school_list():
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.style import Style, TableProperties
    from odf.table import Table, TableRow, TableCell, CoveredTableCell
    from odf.text import P
    doc = OpenDocumentSpreadsheet()
    hidden = Style(name="hid", family="table")
    hidden.addElement(TableProperties(display="false"))
    doc.automaticstyles.addElement(hidden)

    def text_cell(v, **kw):
        tc = TableCell(valuetype="string", **kw)
        tc.addElement(P(text=v))
        return tc

    spans = {(r, c): n for r, n, c in SCHOOL_MERGES}
    covered = {(r + k, c) for r, n, c in SCHOOL_MERGES for k in range(1, n)}
    t = Table(name="学员名单")
    for r, row in enumerate([SCHOOL_TITLES] + SCHOOL_ROWS):
        tr = TableRow()
        for c, v in enumerate(row + ([] if r == 0 else [r])):
            if (r, c) in spans:
                tc = text_cell(v, numberrowsspanned=spans[(r, c)], numbercolumnsspanned=1)
            elif (r, c) in covered:
                # What the merge hides may keep a text of its own (as when
                # cells holding values are merged): the merge shows its own.
                tc = CoveredTableCell(valuetype="string")
                tc.addElement(P(text="旧班"))
            elif c == 5 and r > 0:
                tc = TableCell(valuetype="float", value=str(v), formula="of:=ROW()-1")
                tc.addElement(P(text=str(v)))
            elif (r, c) == REFERRED[:2]:
                tc = TableCell(valuetype="string", stringvalue=REFERRED[2], formula='of:="推荐人："&[.A2]')
                tc.addElement(P(text=REFERRED[2]))
            elif v is None:
                tc = TableCell()
            else:
                tc = text_cell(v)
            tr.addElement(tc)
        t.addElement(tr)
    doc.spreadsheet.addElement(t)
    choices = Table(name="下拉选项", stylename=hidden)
    for v in ["是", "否"]:
        tr = TableRow()
        tr.addElement(text_cell(v))
        choices.addElement(tr)
    doc.spreadsheet.addElement(choices)
    left = Table(name="已退学")
    tr = TableRow()
    tr.addElement(text_cell("周七"))
    left.addElement(tr)
    doc.spreadsheet.addElement(left)
    doc.save(path("schoollist.ods"))

    # The same list by xlwt, 备注's formula with the text it gave stored
    # after it as Excel keeps it (xlwt itself stores no results).
    import xlwt

    class StoredText(xlwt.Cell.FormulaCell):
        __slots__ = ["text"]

        def get_biff_data(self):
            rec = bytearray(super().get_biff_data())
            rec[4 + 6:4 + 14] = b"\0" * 6 + b"\xff\xff"  # the result: a text, in the STRING record next
            chars = self.text.encode("utf-16-le")
            return bytes(rec) + struct.pack("<HHHB", 0x0207, 3 + len(chars), len(self.text), 1) + chars

    book = xlwt.Workbook(encoding="utf-8")
    sh = book.add_sheet("学员名单")
    for c, v in enumerate(SCHOOL_TITLES):
        sh.write(0, c, v)
    for r, row in enumerate(SCHOOL_ROWS, start=1):
        for c, v in enumerate(row + [r]):
            if (r, c) == REFERRED[:2]:
                sh.write(r, c, xlwt.Formula('"推荐人："&A2'))
                cells = sh.row(r)._Row__cells
                f = cells[c]
                cells[c] = StoredText(f.rowx, f.colx, f.xf_idx, f.frmla, f.calc_flags)
                cells[c].text = REFERRED[2]
            elif v is not None and c != 2:
                sh.write(r, c, v)
    for r, n, c in SCHOOL_MERGES:
        sh.write_merge(r, r + n - 1, c, c, SCHOOL_ROWS[r - 1][c])
    choices = book.add_sheet("下拉选项")
    choices.visibility = 1
    choices.write(0, 0, "是")
    book.add_sheet("已退学").write(0, 0, "周七")
    book.save(path("schoollist.xls"))
    # The sheet of choices hidden in front of the list.
    book = xlwt.Workbook(encoding="utf-8")
    choices = book.add_sheet("下拉选项")
    choices.visibility = 1
    choices.write(0, 0, "是")
    book.add_sheet("学员名单").write(0, 0, "姓名")
    book.save(path("hiddenfirst.xls"))


def libreoffice():
    """The list made by odfpy, written again by LibreOffice: one converter
    run a format, each on a profile of its own so that runs side by side do
    not meet."""
    if not os.path.exists(path("schoollist.ods")):
        school_list()
    lo = path("lo")
    os.makedirs(lo, exist_ok=True)
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        sys.exit("LibreOffice (soffice) is not installed: scripts/setup.sh installs it")
    with tempfile.TemporaryDirectory() as profile:
        for fmt in ["xls", "xlsx", "ods"]:
            subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                            "--convert-to", fmt, "--outdir", lo, path("schoollist.ods")],
                           check=True, stdout=subprocess.DEVNULL, timeout=120)
            if not os.path.exists(os.path.join(lo, "schoollist." + fmt)):
                sys.exit("LibreOffice wrote no schoollist." + fmt)


# A package that any reader takes for an .xlsx, with `sheet` (bytes, or a
# callable that writes the entry) as its one sheet.
CONTENT_TYPES = b'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>'
ROOT_RELS = b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'
WORKBOOK = '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="学员" sheetId="1" r:id="rId1"/></sheets></workbook>'.encode()
WORKBOOK_RELS = b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>'
STYLES = b'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/></font></fonts><fills count="1"><fill><patternFill/></fill></fills><borders count="1"><border/></borders><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="0" fillId="0" applyFill="1"/></cellXfs></styleSheet>'
HEAD = b'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
TAIL = b'</sheetData></worksheet>'


def package(name, sheet, strings=None):
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        types, rels = CONTENT_TYPES, WORKBOOK_RELS
        if strings is not None:
            types = types.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
            rels = rels.replace(b"</Relationships>", b'<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
            z.writestr("xl/sharedStrings.xml", b'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                       + b"".join(b"<si><t>" + t.encode() + b"</t></si>" for t in strings) + b"</sst>")
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", rels)
        z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def raw_deflate(data, flush):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush(flush)


def bomb(name, declared=None):
    """An .xlsx whose sheet inflates from under 3 MB to 1 GiB of rows,
    made in a second: one megabyte of rows deflated once and its block
    written 1024 times (a full flush makes each block stand alone). With
    `declared`, the zip's directory says the sheet is that small."""
    row = b'<row><c><v>1</v></c></row>'
    chunk = row * ((1 << 20) // len(row))
    times = 1024
    packed = raw_deflate(HEAD, zlib.Z_FULL_FLUSH) + raw_deflate(chunk, zlib.Z_FULL_FLUSH) * times \
        + raw_deflate(TAIL, zlib.Z_FINISH)
    size = len(HEAD) + len(chunk) * times + len(TAIL)
    crc = zlib.crc32(HEAD)
    for _ in range(times):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(TAIL, crc)
    parts = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS), ("xl/workbook.xml", WORKBOOK),
             ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS), ("xl/styles.xml", STYLES), ("xl/worksheets/sheet1.xml", None)]
    entries, directory = b"", b""
    for fname, content in parts:
        fn = fname.encode()
        if content is None:
            method, body, usize, ccrc = 8, packed, (declared if declared is not None else size), crc
        else:
            method, body, usize, ccrc = 0, content, len(content), zlib.crc32(content)
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, ccrc, len(body), usize, len(fn), 0) + fn
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, ccrc, len(body), usize,
                                 len(fn), 0, 0, 0, 0, 0, len(entries)) + fn
        entries += local + body
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(parts), len(parts), len(directory), len(entries), 0)
    with open(path(name), "wb") as f:
        f.write(entries + directory + end)


def bad():
    # An .xls whose table of merged ranges claims more ranges than it holds.
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sh = book.add_sheet("学员名单")
    sh.write(0, 0, "姓名")
    sh.write_merge(1, 3, 0, 0, "电脑1期班")
    book.save(path("badmerge.xls"))
    data = bytearray(open(path("badmerge.xls"), "rb").read())
    at = data.find(b"\xe5\x00\x0a\x00\x01\x00")  # the record, its size, one range
    assert at > 0
    data[at + 4:at + 6] = struct.pack("<H", 200)
    open(path("badmerge.xls"), "wb").write(bytes(data))

    if not os.path.exists(path("students.xlsx")):
        good()
    # What a file says it is by its name, and what it is.
    open(path("text.xlsx"), "w", encoding="utf-8").write("姓名,电话\n张三,13800138000\n")
    with zipfile.ZipFile(path("photos.xlsx"), "w") as z:
        z.writestr("readme.txt", "not a workbook")
    with zipfile.ZipFile(path("letter.xlsx"), "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("word/document.xml", "<document/>")
    open(path("picture.xls"), "wb").write(b"\x89PNG\r\n\x1a\n" + b"\0" * 100)
    open(path("empty.csv"), "wb").write(b"")
    open(path("page.xls"), "w", encoding="utf-8").write("<html><body><table><tr><td>姓名</td></tr></table></body></html>")
    # A zip bomb: a sheet of 1 GiB in about 1 MB; and one whose directory lies about it.
    bomb("bomb.xlsx")
    bomb("liar.xlsx", declared=4096)
    # A cell of 10 MB (openpyxl cuts a cell at Excel's 32767 characters, so
    # the package is made by hand), in an .xlsx's shared strings and in CSV.
    package("bigcell.xlsx", HEAD + b'<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>' + TAIL,
            strings=["姓名", "长" * (10 * 1024 * 1024 // 3)])
    open(path("bigcell.csv"), "w", encoding="utf-8").write("姓名,备注\n张三,\"" + "x" * (10 * 1024 * 1024) + "\"\n")
    # A million columns: one row of them in CSV, and cells beyond the last
    # column a spreadsheet has in an .xlsx.
    open(path("wide.csv"), "w").write("," * 1000000 + "x\n")
    def col(n):
        s = ""
        while n:
            n, r = divmod(n - 1, 26)
            s = chr(65 + r) + s
        return s
    cells = b"".join(b'<c r="%s1"><v>1</v></c>' % col(n).encode() for n in range(1, 1000001, 997))
    package("wide.xlsx", HEAD + b'<row r="1">' + cells + b"</row>" + TAIL)
    # A million formatted empty rows (a style on each row and its first cell),
    # then one student.
    rows = b"".join(b'<row r="%d" s="1" customFormat="1" ht="15" customHeight="1"><c r="A%d" s="1"/></row>' % (r, r)
                    for r in range(1, 1000001))
    last = '<row r="1000001"><c r="A1000001" t="inlineStr"><is><t>张三</t></is></c></row>'.encode()
    package("emptyrows.xlsx", HEAD + rows + last + TAIL)


if which == "bad":
    bad()
elif which == "libreoffice":
    libreoffice()
else:
    good()
