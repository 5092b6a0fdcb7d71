#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of network clients. It runs on a thread of its own, so
// a client may block the test's thread while it answers. Each path gets a scripted response, including
// misbehaviour: no answer at all, a stall or a dropped connection part way through the body, a body
// that trickles out as the test releases it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

class QThread;

class HttpTestServer {
public:
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        /// Adds "Content-Length" with the body's size (the default shapes below set it).
        bool content_length = true;
        /// Accepts the request and never answers.
        bool silent = false;
        /// Sends the headers and this many body bytes, then says nothing more and keeps the connection.
        int stall_after = -1;
        /// Sends the headers and this many body bytes, then closes the connection.
        int drop_after = -1;
        /// Sends the body in pieces of this size, each flushed on its own (0: all at once).
        int piece = 0;
        /// Waits this long before each piece after the first: a server that trickles.
        int piece_delay_ms = 0;
        /// Answers only as feed() releases it, the headers with the first piece: a server that trickles
        /// at the test's pace. The body ends as usual once all of it is out.
        bool held = false;
    };

    static Response ok(const QByteArray& body, const QByteArray& content_type = "text/plain");
    static Response status(int code, const QByteArray& body = QByteArray());
    static Response redirect(const QByteArray& location, int code = 302);

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const { return m_port; }
    /// "http://127.0.0.1:<port>" + `path`.
    QString url(const QString& path) const;
    /// The response for requests whose path (before any '?') is `path`; others get 404.
    void route(const QByteArray& path, const Response& response);
    /// Every request target received, in order.
    QList<QByteArray> requests() const;
    /// How many connections the client has closed (a finished or abandoned exchange).
    int closedByClient() const;
    /// Request headers of the last request (names in lower case).
    QMap<QByteArray, QByteArray> lastHeaders() const;
    /// Sends the next `bytes` body bytes of every held answer (Response::held) to `path`, the headers
    /// before the first, and returns once they are on their way: how many bytes were sent. 0 when none
    /// waits: not asked for yet, all sent, or the client has gone (a held answer ends with its
    /// connection).
    int feed(const QByteArray& path, int bytes = 1);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    QThread* m_thread = nullptr;
    quint16 m_port = 0;
};
