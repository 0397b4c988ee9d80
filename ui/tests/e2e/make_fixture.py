#!/usr/bin/env python3
"""Writes a small test catalogue (catalog.db plus an images folder) into a data
folder. With --products N it writes a large generated catalogue instead, for
the benchmark. The backend's schema routine completes the tables at start-up."""
import argparse
import os
import random
import sqlite3
import struct
import zlib

SCHEMA = """
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE brands (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE makes (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE vehicles (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, make TEXT, make_id INTEGER,
    category TEXT, years TEXT, FOREIGN KEY(make_id) REFERENCES makes(id));
CREATE TABLE products (id INTEGER PRIMARY KEY, brand_id INTEGER NOT NULL, code TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL, application TEXT, details TEXT, oem TEXT, similar TEXT, pgroup TEXT,
    ean_gtin TEXT, altura TEXT, largura TEXT, comprimento TEXT, FOREIGN KEY(brand_id) REFERENCES brands(id));
CREATE TABLE vehicle_makes (vehicle_id INTEGER NOT NULL, make_id INTEGER NOT NULL, PRIMARY KEY (vehicle_id, make_id));
CREATE TABLE product_vehicles (product_id INTEGER NOT NULL, vehicle_id INTEGER NOT NULL, PRIMARY KEY (product_id, vehicle_id));
CREATE TABLE images (id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL, filename TEXT NOT NULL, UNIQUE(product_id, filename));
"""


def png(rgb, size=8):
    """A tiny solid-colour PNG."""
    raw = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def small(db, images):
    db.executemany("INSERT INTO brands VALUES (?, ?)", [(1, "Freios Sul"), (2, "Motor Norte"), (3, "Suspensao Leste")])
    db.executemany("INSERT INTO makes VALUES (?, ?)", [(1, "VW"), (2, "FIAT"), (3, "GM")])
    vehicles = [(1, "GOL 1.0 2010/2014", "VW", 1), (2, "gol G5 1.6", "VW", 1), (3, "PALIO 1.0 2005/2008", "FIAT", 2),
                (4, "S10/BLAZER 2.8", "GM", 3), (5, "UNO MILLE 1995/1999", "FIAT", 2)]
    db.executemany("INSERT INTO vehicles (id, name, make, make_id) VALUES (?, ?, ?, ?)", vehicles)
    db.executemany("INSERT INTO vehicle_makes VALUES (?, ?)", [(v[0], v[3]) for v in vehicles])
    products = [
        (1, 1, "FS-100", "Pastilha de freio dianteira", "GOL 2010 a 2014", "Linha 1\nLinha 2", None, "ABC-1\nXYZ-2",
         "PASTILHA", "7890000000001", "10", None, "30"),
        (2, 1, "FS-200", "Disco de freio ventilado", "PALIO", None, None, None, "DISCO", None, None, None, None),
        (3, 2, "MN-300", "Junta do cabecote", None, None, None, None, "JUNTA", None, None, None, None),
        (4, 3, "SL-400", "<img src=x onerror=alert(1)> Amortecedor", None, "<b>negrito</b>", None, None,
         "AMORTECEDOR", None, None, None, None),
        (5, 1, "FS-101", "Pastilha de freio traseira", None, None, None, None, "PASTILHA", None, None, None, None),
    ]
    db.executemany("INSERT INTO products VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", products)
    db.executemany("INSERT INTO product_vehicles VALUES (?, ?)", [(1, 1), (1, 2), (2, 3), (3, 4), (4, 5), (5, 1)])
    red, green, blue = png((200, 30, 30)), png((30, 160, 60)), png((30, 60, 200))
    files = {
        "Freios Sul/FS-100_1.png": red,
        "Freios Sul/FS-100_2.png": green,
        "outros/FS-100_1.png": blue,          # same file name as the first: not read
        "Freios Sul/FS-100_3.png": red,       # same contents as the first: shown once
        "lancamentos/FS-100_9.png": blue,     # launch photo: never in the details
        "Freios Sul/generica.png": blue,      # lacks the code while others carry it
        "lancamentos/novo1.png": png((250, 200, 0)),
        "lancamentos/novo2.png": png((0, 200, 250)),
        "lancamentos/novo3.png": png((250, 200, 0)),  # repeats novo1
    }
    for rel, data in files.items():
        write(os.path.join(images, rel), data)
    linked = [n for n in files if not n.startswith("lancamentos/novo")]
    db.executemany("INSERT INTO images (product_id, filename) VALUES (1, ?)", [(n,) for n in linked])


WORDS = ["PASTILHA", "DISCO", "JUNTA", "FILTRO", "CORREIA", "BOMBA", "SENSOR", "AMORTECEDOR", "ROLAMENTO",
         "TERMINAL", "BIELETA", "COXIM", "VELA", "CABO", "MANGUEIRA", "RADIADOR", "EMBREAGEM", "BUCHA"]
QUALIFIERS = ["DIANTEIRO", "TRASEIRO", "ESQUERDO", "DIREITO", "SUPERIOR", "INFERIOR", "REFORCADO", "ORIGINAL"]
MODELS = ["GOL", "PALIO", "UNO", "CORSA", "CELTA", "ONIX", "HB20", "KA", "FIESTA", "SANDERO", "CIVIC", "COROLLA",
          "S10", "HILUX", "STRADA", "SAVEIRO", "FOX", "POLO", "GOLF", "CRUZE"]
MAKES = ["VW", "FIAT", "GM", "FORD", "HYUNDAI", "RENAULT", "HONDA", "TOYOTA"]


def large(db, n):
    rnd = random.Random(20240601)
    db.executemany("INSERT INTO brands VALUES (?, ?)", [(i + 1, f"MARCA {i + 1:02d}") for i in range(40)])
    db.executemany("INSERT INTO makes VALUES (?, ?)", [(i + 1, m) for i, m in enumerate(MAKES)])
    vehicles = []
    for i in range(2000):
        model = MODELS[i % len(MODELS)]
        start = 1990 + rnd.randrange(30)
        vehicles.append((i + 1, f"{model} {1 + i % 3}.{i % 10} {start}/{start + rnd.randrange(1, 8)} V{i}",
                         MAKES[i % len(MAKES)], 1 + i % len(MAKES)))
    db.executemany("INSERT INTO vehicles (id, name, make, make_id) VALUES (?, ?, ?, ?)", vehicles)
    db.executemany("INSERT INTO vehicle_makes VALUES (?, ?)", [(v[0], v[3]) for v in vehicles])
    rows, links = [], []
    for i in range(1, n + 1):
        word = WORDS[i % len(WORDS)]
        rows.append((i, 1 + i % 40, f"P{i:06d}", f"{word} {QUALIFIERS[i % len(QUALIFIERS)]} {MODELS[i % len(MODELS)]}",
                     None, None, None, None, word, None, None, None, None))
        for k in range(2):
            links.append((i, 1 + (i * 7 + k * 13) % 2000))
    db.executemany("INSERT INTO products VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
    db.executemany("INSERT OR IGNORE INTO product_vehicles VALUES (?, ?)", links)


def db_path(db):
    return db.execute("PRAGMA database_list").fetchone()[2]


def published(db):
    """The local catalogue plus one brand: what a newer manifest publishes."""
    db.execute("INSERT INTO brands VALUES (4, 'Nova Marca')")
    db.execute("INSERT INTO products (id, brand_id, code, description, pgroup) VALUES (6, 4, 'NM-1', 'Produto novo', 'NOVO')")
    db.execute("INSERT INTO images (product_id, filename) VALUES (6, 'Nova Marca/NM-1_1.png')")
    write(os.path.join(os.path.dirname(db_path(db)), "images", "Nova Marca", "NM-1_1.png"), png((90, 90, 90)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data_dir", help="the application's data folder (holds catalog.db and images/)")
    ap.add_argument("--products", type=int, default=0)
    ap.add_argument("--published", action="store_true", help="the newer catalogue a manifest names")
    args = ap.parse_args()
    os.makedirs(args.data_dir, exist_ok=True)
    images = os.path.join(args.data_dir, "images")
    os.makedirs(images, exist_ok=True)
    path = os.path.join(args.data_dir, "catalog.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    db.execute("INSERT INTO meta VALUES ('db_version', '1')")
    if args.products:
        large(db, args.products)
    else:
        small(db, images)
        if args.published:
            published(db)
            db.execute("UPDATE meta SET value = '7' WHERE key = 'db_version'")
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
