/*
 * Serves scripted HTTP answers from a QTcpServer that Impl owns on a thread of its own. The
 * constructor moves Impl to that thread and starts listening there through a blocking queued call,
 * and the destructor stops it the same way before ending the thread. Each accepted socket buffers
 * bytes until a blank line ends the request head; answer() then records the target and headers and
 * writes the routed Response, cutting, trickling or holding its body as that Response asks. The
 * mutex guards routes, requests, headers and the close count, which the test thread reads. Held
 * answers are touched only on the server thread, which feed() reaches through another blocking
 * queued call.
 */
#include "http_test_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

struct HttpTestServer::Impl : public QObject {
    mutable QMutex mutex;
    QMap<QByteArray, Response> routes;
    QList<QByteArray> requests;
    QMap<QByteArray, QByteArray> last_headers;
    QTcpServer* server = nullptr;
    QList<QPointer<QTcpSocket>> sockets;
    int closed_by_client = 0; ///< guarded by mutex
    /// Answers whose body waits for feed(); server thread only.
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray path;
        QByteArray head; ///< empty once sent
        // Body bytes that feed() has not released yet.
        QByteArray rest;
    };
    QList<Held> held;

    // Runs on the server thread, so the server and its signals belong there. Port 0 lets the
    // system pick a free port, and serverPort() reports it. The result is 0 when listening fails.
    quint16 start() {
        server = new QTcpServer(this);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                sockets << s;
                s->setParent(this);
                // One buffer per connection, kept alive by the readyRead lambda that captures it.
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    *buffer += s->readAll();
                    // Only the head is read; any request body is ignored. The buffer is cleared so
                    // a later head on the same socket starts afresh.
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    buffer->clear();
                    answer(s, head);
                });
                connect(s, &QTcpSocket::disconnected, this, [this] {
                    QMutexLocker lock(&mutex);
                    ++closed_by_client;
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return server->serverPort();
    }

    // Aborts each socket that still exists (the QPointer is null once deleteLater ran), then
    // deletes the server.
    void stop() {
        for (const auto& s : sockets)
            if (s)
                s->abort();
        delete server;
        server = nullptr;
    }

    void answer(QTcpSocket* s, const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
        const QByteArray target = request_line.value(1);
        // For "GET /fw.hex?v=2 HTTP/1.1" the target is "/fw.hex?v=2", which is what requests()
        // keeps, and the route path is "/fw.hex".
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        Response r;
        {
            QMutexLocker lock(&mutex);
            requests << target;
            last_headers.clear();
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                // A header splits at its first colon, with the name lower-cased and the trailing
                // '\r' trimmed: "Range: bytes=0-9" becomes "range" → "bytes=0-9".
                if (colon > 0)
                    last_headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Unrouted paths get 404 with the body "not here".
            r = routes.value(path, HttpTestServer::status(404, "not here"));
        }
        if (r.silent)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n";
        for (const auto& h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        // This is the full body size even when stall_after or drop_after cuts the body, so the
        // client sees a short body: a 100-byte body with drop_after 10 announces 100, sends 10,
        // then aborts.
        if (r.content_length)
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += "\r\n";
        // A held answer keeps its whole head unsent and its full body; the cut and piece settings
        // do not apply to it.
        if (r.held) {
            held << Held{s, path, out, r.body};
            return;
        }
        s->write(out);
        QByteArray body = r.body;
        // stall_after takes precedence over drop_after when both are set.
        const int cut = r.stall_after >= 0 ? r.stall_after : r.drop_after;
        if (cut >= 0)
            body = body.left(cut);
        if (r.piece > 0) {
            // With a 10-byte body and piece 4, this writes 4, 4 and then 2 bytes, sleeping before
            // the second and third writes. The sleep blocks the server thread, so other
            // connections wait meanwhile.
            for (int at = 0; at < body.size(); at += r.piece) {
                if (at > 0 && r.piece_delay_ms > 0) {
                    QThread::msleep(static_cast<unsigned long>(r.piece_delay_ms));
                    // A client that gave up has closed its end: stop trickling into nothing.
                    if (s->state() != QAbstractSocket::ConnectedState)
                        return;
                }
                s->write(body.mid(at, r.piece));
                s->flush();
            }
        } else {
            s->write(body);
        }
        if (r.stall_after >= 0) {
            s->flush();
            return;
        }
        if (r.drop_after >= 0) {
            s->flush();
            s->abort();
            return;
        }
        // A normal end closes the connection once pending data is written.
        s->disconnectFromHost();
    }

    // Erases held answers whose socket is gone, for any path. For an answer to `path` it sends the
    // head the first time, plus up to `bytes` of the body. With 5 body bytes and bytes 2, the
    // calls send head+2, then 2, then 1, and the last call closes and erases the answer. The
    // returned count includes head bytes.
    int feed(const QByteArray& path, int bytes) {
        int sent = 0;
        for (auto it = held.begin(); it != held.end();) {
            if (!it->socket || it->socket->state() != QAbstractSocket::ConnectedState) {
                it = held.erase(it);
                continue;
            }
            if (it->path != path) {
                ++it;
                continue;
            }
            const QByteArray piece = it->head + it->rest.left(bytes);
            // Removes only the body bytes sent, which is the piece size minus the head size.
            it->rest.remove(0, piece.size() - it->head.size());
            it->head.clear();
            it->socket->write(piece);
            it->socket->flush();
            sent += piece.size();
            if (!it->rest.isEmpty()) {
                ++it;
                continue;
            }
            it->socket->disconnectFromHost();
            it = held.erase(it);
        }
        return sent;
    }
};

HttpTestServer::Response HttpTestServer::ok(const QByteArray& body, const QByteArray& content_type) {
    Response r;
    r.headers << qMakePair(QByteArray("Content-Type"), content_type);
    r.body = body;
    return r;
}

HttpTestServer::Response HttpTestServer::status(int code, const QByteArray& body) {
    Response r;
    r.status = code;
    r.body = body;
    return r;
}

// No body, so the response carries "Content-Length: 0".
HttpTestServer::Response HttpTestServer::redirect(const QByteArray& location, int code) {
    Response r;
    r.status = code;
    r.headers << qMakePair(QByteArray("Location"), location);
    return r;
}

// The blocking call returns only after start() ran on the server thread, so m_port is set (0 if
// listening failed) when the constructor ends.
HttpTestServer::HttpTestServer() : m_impl(std::make_unique<Impl>()), m_thread(new QThread) {
    m_thread->start();
    m_impl->moveToThread(m_thread);
    QMetaObject::invokeMethod(
        m_impl.get(), [this] { m_port = m_impl->start(); }, Qt::BlockingQueuedConnection);
}

HttpTestServer::~HttpTestServer() {
    // stop() runs on the thread that owns the sockets and the server.
    QMetaObject::invokeMethod(
        m_impl.get(), [this] { m_impl->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    // The impl's children belong to the ended thread; deleting them from here is safe now.
}

QString HttpTestServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

// Replaces any earlier response for the path; requests answered afterwards use it.
void HttpTestServer::route(const QByteArray& path, const Response& response) {
    QMutexLocker lock(&m_impl->mutex);
    m_impl->routes.insert(path, response);
}

QList<QByteArray> HttpTestServer::requests() const {
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->requests;
}

int HttpTestServer::closedByClient() const {
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->closed_by_client;
}

QMap<QByteArray, QByteArray> HttpTestServer::lastHeaders() const {
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->last_headers;
}

int HttpTestServer::feed(const QByteArray& path, int bytes) {
    int sent = 0;
    QMetaObject::invokeMethod(
        m_impl.get(), [&] { sent = m_impl->feed(path, bytes); }, Qt::BlockingQueuedConnection);
    return sent;
}
