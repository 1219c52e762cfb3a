#!/usr/bin/env python3
"""Photo files written by other programs (ImageMagick's convert, Pillow),
and hostile ones written byte by byte, for the tests of students' photos.

    photofiles.py OUTDIR

writes every file named below into OUTDIR."""
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageDraw

CONVERT = '/usr/bin/convert'  # ImageMagick's own, whatever stands earlier on PATH
out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


def im(name, *args):
    subprocess.run([CONVERT, *args, path(name)], check=True)


def portrait(w, h, seed=1):
    """A head-and-shoulders picture with grain, as a scanned photo has."""
    img = Image.new('RGB', (w, h), (196, 214, 236))
    d = ImageDraw.Draw(img)
    d.ellipse((w * 0.28, h * 0.12, w * 0.72, h * 0.55), fill=(232, 196, 168))
    d.rectangle((w * 0.12, h * 0.62, w * 0.88, h), fill=(38, 58, 118))
    d.ellipse((w * 0.38, h * 0.28, w * 0.44, h * 0.32), fill=(40, 30, 30))
    d.ellipse((w * 0.56, h * 0.28, w * 0.62, h * 0.32), fill=(40, 30, 30))
    grain = Image.effect_noise((w, h), 18 + seed).convert('RGB')
    return Image.blend(img, grain, 0.12)


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def png(width, height, depth, colour, row):
    """A PNG of `height` rows all alike (`row`: its bytes, the filter byte first),
    complete and valid. Deflated once for a hundred rows: after a full flush the
    compressor starts afresh, so that piece stands for every hundred rows."""
    assert height % 100 == 0
    block = row * 100
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    check = 1
    for _ in range(height // 100):
        check = zlib.adler32(block, check)
    idat = b'\x78\xda' + piece * (height // 100) + b'\x03\x00' + struct.pack('>I', check)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0))
            + png_chunk(b'IDAT', idat) + png_chunk(b'IEND', b''))


# --- written by ImageMagick ---------------------------------------------
im('im_portrait.jpg', '-size', '1200x1600', 'gradient:skyblue-wheat', '-fill', 'tan',
   '-draw', 'ellipse 600,620 300,380 0,360', '-attenuate', '0.5', '+noise', 'Gaussian', '-quality', '92')
im('im_cmyk.jpg', '-size', '600x800', 'gradient:red-blue', '-colorspace', 'CMYK')
im('im_gray.jpg', '-size', '600x800', 'gradient:white-black', '-colorspace', 'Gray')
im('im_progressive.jpg', '-size', '900x1200', 'gradient:orange-navy', '-attenuate', '0.3', '+noise', 'Gaussian',
   '-interlace', 'Plane')
im('im_16bit.png', '-size', '600x800', 'gradient:black-white', '-depth', '16')
im('im_small.png', '-size', '200x300', 'gradient:green-yellow')
im('im_picture.gif', '-size', '300x400', 'gradient:red-white')

# --- written by Pillow --------------------------------------------------
big = portrait(3000, 4000)
exif = Image.Exif()
exif[0x010F] = 'TessalyCam'          # Make: must not travel into the database
exif[0x0110] = 'Model-GPS-31.2304N'  # Model
big.save(path('pil_portrait.jpg'), quality=90, exif=exif.tobytes())
# A phone held upright writes the picture lying down and says so (orientation 6: turn right).
turned = Image.Exif()
turned[0x0112] = 6
portrait(1200, 1600).rotate(90, expand=True).save(path('pil_rotated.jpg'), quality=90, exif=turned.tobytes())
alpha = Image.new('RGBA', (800, 1000), (0, 0, 0, 0))
ImageDraw.Draw(alpha).ellipse((200, 200, 600, 700), fill=(200, 40, 40, 255))
alpha.save(path('pil_alpha.png'))
portrait(400, 560).convert('P', palette=Image.ADAPTIVE).save(path('pil_palette.png'))
portrait(500, 700).save(path('pil_png_named.jpg'), format='PNG')  # a PNG whose name says JPEG
portrait(390, 567).save(path('pil_small.jpg'), quality=90)

# --- hostile ------------------------------------------------------------
with open(path('not_image.jpg'), 'wb') as f:
    f.write('这不是照片，只是一段文字。\n'.encode('utf-8') * 20)
open(path('empty.jpg'), 'wb').close()
data = open(path('pil_portrait.jpg'), 'rb').read()
open(path('truncated.jpg'), 'wb').write(data[:len(data) * 6 // 10])
data = open(path('pil_alpha.png'), 'rb').read()
open(path('truncated.png'), 'wb').write(data[:len(data) // 2])
# More than 20 MB: a real JPEG followed by what a camera might append.
with open(path('huge.jpg'), 'wb') as f:
    f.write(open(path('pil_small.jpg'), 'rb').read())
    f.write(os.urandom(20 * 1024 * 1024))
# The decompression bomb: 100,000 × 100,000 one-bit pixels (1.25 GB once
# decoded, 10 gigapixels) in a file of about a megabyte, complete and valid.
row = b'\x00' * (1 + 100000 // 8)
open(path('bomb.png'), 'wb').write(png(100000, 100000, 1, 0, row))
# 48 megapixels of nothing, in a few tens of KB.
Image.new('L', (8000, 6000)).save(path('bomb_48mp.png'))
# 16-bit RGBA, 38.5 megapixels: under the pixel limit, but 308 MB once decoded.
row = b'\x00' + b'\x00\x00\x00\x00\xff\xff\xff\xff' * 7000
open(path('alloc_rgba64.png'), 'wb').write(png(7000, 5500, 16, 6, row))
# A JPEG whose frame header claims 65,000 × 65,000.
data = bytearray(open(path('pil_small.jpg'), 'rb').read())
i = 2
while True:
    marker, length = data[i + 1], struct.unpack('>H', data[i + 2:i + 4])[0]
    if marker in (0xC0, 0xC1, 0xC2):
        data[i + 5:i + 9] = struct.pack('>HH', 65000, 65000)
        break
    i += 2 + length
open(path('huge_dims.jpg'), 'wb').write(bytes(data))
# A progressive JPEG whose first scan is repeated 300 times: each scan is a
# pass over the whole picture.
data = open(path('im_progressive.jpg'), 'rb').read()
first = data.find(b'\xff\xda')
second = data.find(b'\xff\xda', first + 2)
eoi = data.rfind(b'\xff\xd9')
open(path('many_scans.jpg'), 'wb').write(data[:eoi] + data[first:second] * 300 + b'\xff\xd9')
print('ok')
