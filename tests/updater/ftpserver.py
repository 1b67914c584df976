# A loopback FTP server for the updater's tests: serves one folder to one
# user, prints "PORT <n>" once it listens, and runs until killed. Every
# download is written to the log file: "RETR <name>" when it is asked for,
# then "SENT <name>" or "INCOMPLETE <name>". A file with a "<name>.nosize"
# beside it has no size to ask for, so a client learns it only by reading.
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

logging.basicConfig(level=logging.WARNING)
folder, user, password, log = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]


def note(word, path):
    with open(log, "a") as out:
        out.write("%s %s\n" % (word, os.path.relpath(path, folder)))


class LoggingHandler(FTPHandler):
    def ftp_RETR(self, file):
        note("RETR", file)
        return FTPHandler.ftp_RETR(self, file)

    def ftp_SIZE(self, path):
        if os.path.exists(path + ".nosize"):
            self.respond("502 Command not implemented.")
            return
        return FTPHandler.ftp_SIZE(self, path)

    def on_file_sent(self, file):
        note("SENT", file)

    def on_incomplete_file_sent(self, file):
        note("INCOMPLETE", file)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elr")
LoggingHandler.authorizer = authorizer
LoggingHandler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), LoggingHandler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
