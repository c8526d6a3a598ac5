#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_mac_st;
struct evp_mac_ctx_st;

// HMAC-SHA256 computed piece by piece: the containers' MAC, for reading and for writing them.
class HmacSha256 {
public:
    HmacSha256();
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // Starts a MAC under `key`; false when the MAC cannot be set up.
    bool start(const QByteArray& key);
    void update(QByteArrayView data);
    // The 32-byte MAC of everything given since start; empty on failure.
    QByteArray result();

private:
    evp_mac_st* mac;
    evp_mac_ctx_st* context;
};
