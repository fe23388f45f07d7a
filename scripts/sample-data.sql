-- A small sample database for trying Tavrune: related tables with foreign
-- keys, a view, NULLs, JSON, a few thousand rows, English and Chinese names.
CREATE SCHEMA IF NOT EXISTS shop;

CREATE TABLE shop.customers (
    id          serial PRIMARY KEY,
    name        text NOT NULL,
    email       text UNIQUE,
    city        text,
    joined_at   timestamptz NOT NULL DEFAULT now(),
    preferences jsonb
);

CREATE TABLE shop.products (
    id       serial PRIMARY KEY,
    sku      text NOT NULL UNIQUE,
    title    text NOT NULL,
    price    numeric(10, 2) NOT NULL CHECK (price > 0),
    tags     text[],
    in_stock boolean NOT NULL DEFAULT true
);

CREATE TABLE shop.orders (
    id          serial PRIMARY KEY,
    customer_id integer NOT NULL REFERENCES shop.customers (id) ON DELETE CASCADE,
    placed_at   timestamptz NOT NULL,
    status      text NOT NULL DEFAULT 'new',
    note        text
);
CREATE INDEX orders_customer_idx ON shop.orders (customer_id);

CREATE TABLE shop.order_items (
    order_id   integer NOT NULL REFERENCES shop.orders (id) ON DELETE CASCADE,
    product_id integer NOT NULL REFERENCES shop.products (id),
    quantity   integer NOT NULL CHECK (quantity > 0),
    PRIMARY KEY (order_id, product_id)
);

CREATE TABLE public."客户备注" (
    id      serial PRIMARY KEY,
    客户     integer REFERENCES shop.customers (id),
    内容     text,
    创建时间 date
);

INSERT INTO shop.customers (name, email, city, joined_at, preferences)
SELECT CASE WHEN g % 3 = 0 THEN '张' || g ELSE 'Customer ' || g END,
       CASE WHEN g % 7 = 0 THEN NULL ELSE 'user' || g || '@example.com' END,
       (ARRAY['Berlin', '上海', 'Lisbon', '北京', NULL])[1 + g % 5],
       timestamptz '2024-01-01 09:00:00+00' + g * interval '7 hours',
       CASE WHEN g % 4 = 0 THEN NULL
            ELSE jsonb_build_object('newsletter', g % 2 = 0, 'lang', (ARRAY['en', 'zh'])[1 + g % 2]) END
FROM generate_series(1, 1500) g;

INSERT INTO shop.products (sku, title, price, tags, in_stock)
SELECT 'SKU-' || lpad(g::text, 4, '0'),
       CASE WHEN g % 2 = 0 THEN '商品 ' || g ELSE 'Product ' || g END,
       round((5 + g * 1.37)::numeric, 2),
       CASE WHEN g % 5 = 0 THEN NULL ELSE ARRAY['tag' || g % 3, 'tag' || g % 4] END,
       g % 6 <> 0
FROM generate_series(1, 200) g;

INSERT INTO shop.orders (customer_id, placed_at, status, note)
SELECT 1 + (g * 7) % 1500,
       timestamptz '2025-01-01 00:00:00+00' + g * interval '53 minutes',
       (ARRAY['new', 'paid', 'shipped', 'cancelled'])[1 + g % 4],
       CASE WHEN g % 9 = 0 THEN '加急 / rush' ELSE NULL END
FROM generate_series(1, 3000) g;

INSERT INTO shop.order_items (order_id, product_id, quantity)
SELECT o, 1 + (o * k) % 200, 1 + (o + k) % 5
FROM generate_series(1, 3000) o, generate_series(1, 2) k
ON CONFLICT DO NOTHING;

INSERT INTO public."客户备注" (客户, 内容, 创建时间)
SELECT 1 + g * 3, '备注 ' || g, date '2025-06-01' + g
FROM generate_series(1, 50) g;

CREATE VIEW shop.order_totals AS
SELECT o.id AS order_id, c.name AS customer, sum(p.price * i.quantity) AS total
FROM shop.orders o
JOIN shop.customers c ON c.id = o.customer_id
JOIN shop.order_items i ON i.order_id = o.id
JOIN shop.products p ON p.id = i.product_id
GROUP BY o.id, c.name;
