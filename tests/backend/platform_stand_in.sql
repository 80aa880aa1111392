-- A small stand-in for what the hosted platform puts into every project's
-- database before the maker applies anything: its roles, the auth schema's
-- uid() and the storage schema's tables and helper. Only what the kit and its
-- tests touch, shaped as the platform has it. Run by the cluster's superuser
-- (named supabase_admin, as the platform's is).

-- The API roles. The services connect as authenticator and switch to one of
-- them per request; service_role passes every row-level policy.
create role anon nologin noinherit;
create role authenticated nologin noinherit;
create role service_role nologin noinherit bypassrls;
create role authenticator login noinherit;
grant anon, authenticated, service_role to authenticator;

-- The maker's own role (the SQL editor's and the connection string's): no
-- superuser, but it passes row-level policies and owns what it creates.
create role postgres login createrole createdb bypassrls;
alter database postgres owner to postgres;

-- Until late 2026 every project granted all on new tables in "public" to the
-- API roles; newer ones grant nothing. The broad default is the one where a
-- kit that forgets to take a privilege back leaks, so the stand-in keeps it.
grant usage on schema public to anon, authenticated, service_role;
alter default privileges for role postgres in schema public
    grant all on tables to anon, authenticated, service_role;
alter default privileges for role postgres in schema public
    grant all on sequences to anon, authenticated, service_role;
alter default privileges for role postgres in schema public
    grant all on functions to anon, authenticated, service_role;

-- auth: the signed-in user's id from the request's JWT claims. The REST
-- service sets request.jwt.claims (JSON) for the transaction; older services
-- set request.jwt.claim.sub. A setting reset at the end of a transaction reads
-- as '' later in the same session, hence the nullif.
create role supabase_auth_admin nologin noinherit;
create schema auth authorization supabase_auth_admin;
create function auth.uid() returns uuid
    language sql stable
    set search_path to ''
as $$
    select coalesce(
        nullif(current_setting('request.jwt.claim.sub', true), ''),
        (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')
    )::uuid
$$;
alter function auth.uid() owner to supabase_auth_admin;
grant usage on schema auth to anon, authenticated, service_role, postgres;

-- storage: buckets and objects, owned by the storage service's role, with
-- row-level security on and every privilege granted to the API roles, so the
-- policies alone decide. The storage service runs each request's statements
-- as the caller's role, and sets the object's owner from the JWT's subject.
create role supabase_storage_admin nologin noinherit createrole;
create schema storage authorization supabase_storage_admin;
grant usage on schema storage to anon, authenticated, service_role, postgres;

create table storage.buckets (
    id text primary key,
    name text not null,
    owner uuid,
    public boolean default false,
    file_size_limit bigint,
    allowed_mime_types text[],
    created_at timestamptz default now(),
    updated_at timestamptz default now()
);
create unique index bname on storage.buckets (name);

create table storage.objects (
    id uuid not null default gen_random_uuid() primary key,
    bucket_id text references storage.buckets (id),
    name text,
    owner uuid,
    owner_id text,
    created_at timestamptz default now(),
    updated_at timestamptz default now(),
    last_accessed_at timestamptz default now(),
    metadata jsonb
);
-- The duplicate refusal of an upload without overwrite comes from here.
create unique index bucketid_objname on storage.objects (bucket_id, name);

-- The folders of an object's name: every piece before the last "/".
create function storage.foldername(name text) returns text[]
    language plpgsql
as $$
declare
    _parts text[];
begin
    select string_to_array(name, '/') into _parts;
    return _parts[1:array_length(_parts, 1) - 1];
end
$$;

-- The route of the request the storage service is serving
-- ("storage.object.upload", "storage.object.sign_upload_url", ...), which the
-- service sets for every request's transaction.
create function storage.operation() returns text
    language plpgsql
    stable
as $$
begin
    return current_setting('storage.operation', true);
end
$$;

alter table storage.buckets owner to supabase_storage_admin;
alter function storage.operation() owner to supabase_storage_admin;
alter table storage.objects owner to supabase_storage_admin;
alter function storage.foldername(text) owner to supabase_storage_admin;
alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;
grant all on storage.buckets, storage.objects to anon, authenticated, service_role;

-- The maker may insert buckets and write policies on storage.objects without
-- owning it. The platform grants just that through an extension; here the
-- maker's role is a member of the owner, which also allows more (altering the
-- table), so the kit is kept to policies and bucket rows by review.
grant supabase_storage_admin to postgres;
