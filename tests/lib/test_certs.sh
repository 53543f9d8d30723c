# Certificates for the https tests, made with openssl at test time (no key
# is ever committed). Source it, then:
#   make_test_certs DIR   -> DIR/ca.pem, DIR/ca.der (the test CA) and, each
#                            as NAME.pem + NAME.key:
#                            good       by the test CA, for localhost and 127.0.0.1
#                            wronghost  by the test CA, for another name only
#                            expired    by the test CA, for localhost, out of date
#                            unknown    by a CA nobody trusts, for localhost
#                          returns 1 (openssl's words in DIR/openssl.log) on failure
make_test_certs() {
  local dir="$1" name
  mkdir -p "$dir"
  (
    set -e
    cd "$dir"
    rm -rf ca-db && mkdir ca-db && : >ca-db/index.txt && echo 01 >ca-db/serial
    for name in ca other-ca; do
      openssl req -x509 -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.pem" -days 30 \
        -subj "/O=Carvina testes/CN=Carvina $name" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    done
    openssl x509 -in ca.pem -outform DER -out ca.der
    cat >ca.cnf <<'EOF'
[ca]
default_ca = test
[test]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
default_md = sha256
policy = any
unique_subject = no
copy_extensions = copy
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
EOF
    # sign NAME CA SAN [DATES...]
    sign() {
      local n="$1" ca="$2" san="$3"
      shift 3
      openssl req -new -newkey rsa:2048 -nodes -keyout "$n.key" -out "$n.csr" \
        -subj "/CN=${san#*:}" -addext "subjectAltName=$san"
      openssl ca -batch -config ca.cnf -cert "$ca.pem" -keyfile "$ca.key" -extensions server \
        -in "$n.csr" -out "$n.pem" -notext "$@"
    }
    sign good ca "DNS:localhost,IP:127.0.0.1" -days 30
    sign wronghost ca "DNS:outro-servidor.example" -days 30
    sign expired ca "DNS:localhost,IP:127.0.0.1" -startdate 20200101000000Z -enddate 20200201000000Z
    sign unknown other-ca "DNS:localhost,IP:127.0.0.1" -days 30
  ) >"$dir/openssl.log" 2>&1
}
