"""The pyodbc part of the demo: parameters, parameter arrays, a commit and a
rollback, the Python values of a fetch, the catalog, a host error, and a
prepared lookup on a connection of its own.

Run by demo/run_demo.sh with the data source it registered; it reads the
data source, user and password from ZEL_DEMO_DSN, ZEL_DEMO_USER and
ZEL_DEMO_PASSWORD. ORDERS is the table the demo's isql session made, with
its rows 1 and 2."""

import datetime
import decimal
import os
import sys

import pyodbc

CONNECT = "DSN=%s;UID=%s;PWD=%s" % (os.environ.get("ZEL_DEMO_DSN", "DEMO"), os.environ.get("ZEL_DEMO_USER", "DEMO"),
                                    os.environ.get("ZEL_DEMO_PASSWORD", ""))
INSERT = "INSERT INTO ORDERS (ID, ITEM, NOTE, QTY, PRICE, DUE, PLACED) VALUES (?, ?, ?, ?, ?, ?, ?)"


def step(text):
    print("-- " + text)


def count(cur):
    return cur.execute("SELECT COUNT(*) FROM ORDERS").fetchone()[0]


def main():
    step("connect to %s, autocommit off" % CONNECT.split(";PWD=")[0])
    cnxn = pyodbc.connect(CONNECT, autocommit=False)
    cur = cnxn.cursor()

    step("a prepared INSERT with parameters: int, str, str beyond the BMP, int, Decimal, date, datetime")
    cur.execute(INSERT, 3, "Sprocket", "clef \U0001D11E", 12, decimal.Decimal("4.75"), datetime.date(2026, 2, 1),
                datetime.datetime(2026, 1, 20, 8, 15, 0, 125000))
    print("   rows inserted: %d" % cur.rowcount)

    # pyodbc sizes the array's buffers by the first row, on a cursor that
    # has not run the statement before.
    step("executemany with fast_executemany: one execute of a parameter array of three rows")
    many = cnxn.cursor()
    many.fast_executemany = True
    many.executemany(INSERT, [
        (4, "Washer", "Unterlegscheibe", 75, decimal.Decimal("0.02"), datetime.date(2026, 3, 1), None),
        (5, "Bolt", None, 100, decimal.Decimal("0.10"), datetime.date(2026, 3, 1), None),
        (6, "Nut", "M8", 250, decimal.Decimal("0.05"), None, None),
    ])
    many.close()

    step("commit")
    cnxn.commit()
    print("   ORDERS holds %d rows" % count(cur))

    step("an INSERT of order 7, then a rollback")
    cur.execute(INSERT, 7, "Mistake", None, 1, decimal.Decimal("1.00"), None, None)
    print("   before the rollback ORDERS holds %d rows" % count(cur))
    cnxn.rollback()
    print("   after the rollback ORDERS holds %d rows; order 7: %s" % (
        count(cur), cur.execute("SELECT ITEM FROM ORDERS WHERE ID = ?", 7).fetchone()))

    step("a fetch: the Python values of the orders")
    for row in cur.execute("SELECT ID, ITEM, NOTE, PRICE, DUE, PLACED FROM ORDERS WHERE ID IN (1, 3, 4) ORDER BY ID"):
        print("   " + repr(tuple(row)))
    row = cur.execute("SELECT C_DEC31, C_DATE, C_TIMESTAMP FROM ALLTYPES WHERE ID = 1").fetchone()
    text = cur.execute("SELECT T1208, G1200 FROM TEXTS WHERE ID = 5").fetchone()
    print("   the sample: %r, UTF-8 %r, UTF-16 %r" % (tuple(row), text[0], text[1]))
    print("   types: %s" % ", ".join(sorted({type(v).__name__ for v in tuple(row) + tuple(text)})))
    cnxn.commit()

    step("the catalog: cursor.tables() of library QGPL (SQLTables), cursor.columns() of ORDERS (SQLColumns)")
    print("   tables: " + ", ".join(t.table_name for t in cur.tables(schema="QGPL", tableType="TABLE")))
    print("   %-7s %-24s %5s %7s  %s" % ("column", "type", "size", "digits", "nullable"))
    for c in cur.columns(table="ORDERS", schema="QGPL"):
        digits = "" if c.decimal_digits is None else c.decimal_digits
        print("   %-7s %-24s %5d %7s  %s" % (c.column_name, c.type_name, c.column_size, digits, c.is_nullable))

    step("a host error: SELECT * FROM NOSUCH")
    try:
        cur.execute("SELECT * FROM NOSUCH")
        print("   no error?")
        return 1
    except pyodbc.Error as e:
        print("   SQLSTATE %s: %s" % (e.args[0], e.args[1]))
    cnxn.close()

    step("a prepared lookup executed three times, on a connection of its own")
    lookup = pyodbc.connect(CONNECT, autocommit=True)
    lcur = lookup.cursor()
    for order in (1, 3, 4):
        item, qty = lcur.execute("SELECT ITEM, QTY FROM ORDERS WHERE ID = ?", order).fetchone()
        print("   order %d: %s x %d" % (order, item, qty))
    lookup.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
