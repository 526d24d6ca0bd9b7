"""pyodbc's fetchall over a query, as the fetch benchmark's last leg
(bench/fetch_results.cpp starts the simulator and passes the connection
string and the query): prints the rows, a checksum over every value, the
user + system CPU of this process over the execute and the fetchall in
microseconds, and its peak RSS in MB."""

import resource
import sys

import pyodbc


def cpu_us():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return (u.ru_utime + u.ru_stime) * 1e6


def main():
    connect_string, query = sys.argv[1], sys.argv[2]
    connection = pyodbc.connect(connect_string, autocommit=True)
    cursor = connection.cursor()
    start = cpu_us()
    cursor.execute(query)
    rows = cursor.fetchall()
    spent = cpu_us() - start
    checksum = 0
    for row in rows:
        for value in row:
            if value is not None:
                checksum = (checksum * 31 + hash(value)) & 0xFFFFFFFFFFFF
    connection.close()
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(len(rows), checksum, "%.0f" % spent, "%.1f" % peak_mb)


if __name__ == "__main__":
    main()
