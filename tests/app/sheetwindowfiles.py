#!/usr/bin/python3
"""Writes the sheets the import window is tested on, as staff make them in a
spreadsheet program (openpyxl for .xlsx):

    sheetwindowfiles.py OUTDIR

window.xlsx: a merged title above the titles, then five students: two good,
one whose identity number Excel turned into a number (its last digits lost),
one in a class that does not exist, one without a class (the class chosen in
the window takes it). many.xlsx: 3000 good students.
"""
import os
import sys

import openpyxl

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def id18(first17):
    w = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    return first17 + "10X98765432"[sum(int(c) * k for c, k in zip(first17, w)) % 11]


ID_A = id18("11010519900101123")
ID_B = id18("32010219850315002")
ID_C = id18("44030619920720351")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "名单"
ws.append(["2026年冬季班学员名单"])
ws.merge_cells("A1:G1")
ws.append(["姓名", "性别", "身份证号码", "联系电话", "班次", "备注", "序号"])
ws.append(["张三", "男", ID_A, "13800138000", "电脑1期班", "老学员", 1])
ws.append(["李四", "女", ID_B, "13900139000", None, None, 2])
ws.append(["王五", "男", float(ID_C), "13700137000", "电脑1期班", None, 3])
ws.append(["赵六", "男", None, "13600136000", "不存在的班", None, 4])
ws.append(["钱七", "女", None, "13500135000", "电脑1期班", None, 5])
wb.save(os.path.join(out, "window.xlsx"))

wb = openpyxl.Workbook()
ws = wb.active
ws.append(["姓名", "联系电话", "班次"])
for i in range(3000):
    ws.append(["学员%d" % i, "139%08d" % i, "电脑1期班"])
wb.save(os.path.join(out, "many.xlsx"))
